// The web page server's record: its status, open sessions, sign-in throttle and the handles
// its routes read (store, live listening, the status record, the camera picture); and its
// start, which binds 127.0.0.1 only and starts the accept thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/json_fields.hpp"
#include "base/result.hpp"
#include "live/live_state.hpp"
#include "server/accept.hpp"
#include "store/json_forms.hpp"
#include "store/store.hpp"

namespace kroa {

inline constexpr uint16_t kWebPort = 47895;

// The listener's state as the status record shows it.
struct WebStatus {
    bool ruleaza = false;
    uint16_t port = kWebPort;
    std::string eroare;
    bool operator==(const WebStatus&) const = default;
};

constexpr auto json_fields(std::type_identity<WebStatus>) {
    using S = WebStatus;
    return json_record("WebStatus", req("ruleaza", &S::ruleaza), req("port", &S::port), req("eroare", &S::eroare));
}

// Wrong passwords of one client key.
struct LoginAttempt {
    uint32_t failures = 0;
    int64_t blocked_until = 0;  // ms since 1970; 0 while not blocked
    int64_t last_ms = 0;        // the latest counted attempt, for pruning
};

// The whole status record in value form, or nothing while the application is not set up.
using WebStatusSource = std::function<std::optional<ValueJson>()>;
// The newest camera picture (JPEG bytes) or the camera's error text.
using WebCameraPicture = std::function<Result<std::string>()>;

struct WebState {
    StoreHandle store;
    std::shared_ptr<LiveState> live;
    std::shared_ptr<Clock> clock;
    WebStatusSource status_source;
    // Filled once by setup before the server starts; read without a lock afterwards.
    WebCameraPicture camera;

    // Session id (SHA-256 of the token, hex) to session.
    Guarded<std::map<std::string, Session>> sessions{"sesiuni web"};
    Guarded<std::unordered_map<std::string, LoginAttempt>> login_attempts{"incercari web"};
    // Account name (as the sign-in matches it: trimmed, lower-cased) to the times of its
    // latest wrong sign-ins, oldest first, whatever client key they came under.
    Guarded<std::unordered_map<std::string, std::deque<int64_t>>> name_failures{"incercari nume web"};
    Guarded<WebStatus> status{"stare web"};

    // Test knobs; the program keeps the defaults.
    int64_t login_pause_ms = 600;
    int64_t io_read_ms = 30'000;
    int64_t io_write_ms = 60'000;
    int64_t head_deadline_ms = 10'000;  // from accept to the end of the head
    int64_t whole_body_ms = 10'000;     // the sign-in's body, and a drained rest
    // Every browser comes through the tunnel client on the loopback, one source address for
    // all: a cap per address would let one visitor lock the others out.
    AcceptOptions accept{.max_per_address = 0};

    std::unique_ptr<AcceptLoop> accept_loop;
};

// The record with the sessions of sesiuni-web.json that have not expired; a missing or
// unreadable file gives none (and is left alone until the next save).
std::shared_ptr<WebState> new_web_state(StoreHandle store, std::shared_ptr<LiveState> live,
                                        std::shared_ptr<Clock> clock, WebStatusSource status_source);

// Binds 127.0.0.1:port (0: any free port, for tests) once and starts the accept thread. A
// failure lands in the status as "port <n>: <system text>".
void start_web_server(const std::shared_ptr<WebState>& web, uint16_t port = kWebPort);
// Stops accepting and waits for the open connections to end (quitting, tests); true when
// none is left.
bool stop_web_server(WebState& web);

WebStatus web_status(WebState& web);

// The sessions file in the store's data folder.
std::string web_sessions_path(WebState& web);

}  // namespace kroa
