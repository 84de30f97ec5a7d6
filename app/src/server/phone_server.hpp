// The phone server's record: its TLS identity, its status, its live links; and its start-up,
// which binds the first free HTTPS port and starts the accept and discovery threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <sys/socket.h>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "live/live_state.hpp"
#include "server/accept.hpp"
#include "server/connection.hpp"
#include "server/tls_identity.hpp"
#include "server/upload_locks.hpp"
#include "store/store.hpp"

namespace kroa {

struct ServerStatus {
    std::string pc;
    std::string ip;
    uint16_t port = 0;
    std::string amprenta;
    bool ruleaza = false;
    std::string eroare;

    bool operator==(const ServerStatus&) const = default;
};

// One phone's live-listening link, made at its first accepted live-control report.
struct LiveLink {
    std::string name;
    std::string token;  // 16 hex digits, kept for the whole run
    sockaddr_storage peer_ip{};  // the port is never compared
    int64_t last_t = 0;
};

// The text of a key ("err_port", "err_disc") in the user's current language; setup hands in
// the tray's text table.
using ServerTexts = std::function<std::string(std::string_view key)>;

struct PhoneServer {
    StoreHandle store;
    SslCtx tls_config;
    std::function<void(const std::string& name)> on_new_phone;
    std::shared_ptr<LiveState> live_state;
    // Stamps registrations and filed recordings.
    std::shared_ptr<Clock> clock;
    ServerTexts texts;
    Guarded<ServerStatus> status{"stare server"};
    Guarded<std::map<std::string, LiveLink>> links{"legaturi live"};
    UploadLocks uploads;

    // Test and benchmark knobs; the program keeps the defaults.
    ConnectionOptions connection;
    AcceptOptions accept;

    // The running threads; see stop_phone_server.
    std::unique_ptr<AcceptLoop> accept_loop;
    UniqueFd udp_socket;
    StopFlag udp_stop;
    std::thread udp_thread;
};

// Returns the whole phone server record (status, TLS context, links, live state), not only
// its identity; reads or makes certificat.der and cheie.der in the store's data folder.
// Errors are the generator's, the file system's or the TLS library's text.
Result<std::shared_ptr<PhoneServer>> make_tls_identity(StoreHandle store,
                                                       std::function<void(const std::string&)> on_new_phone,
                                                       std::shared_ptr<LiveState> live_state,
                                                       std::shared_ptr<Clock> clock, ServerTexts texts = {});

// Binds the first free TCP port of first..last and, then, the discovery port; records the
// outcome in the status. The threads run until the process ends.
void start_phone_server(const std::shared_ptr<PhoneServer>& server, uint16_t first, uint16_t last,
                        uint16_t udp_port);
// Ends the threads (tests only: the program never stops its phone server).
void stop_phone_server(PhoneServer& server);

// A copy of the status with the local address looked up anew.
ServerStatus pc_address_info(PhoneServer& server);

// COMPUTERNAME, HOSTNAME (present and valid UTF-8, not empty), the host name, else "PC".
std::string computer_name();
// The address a packet toward the local network would leave from; "127.0.0.1" when none.
std::string local_ip_address();

}  // namespace kroa
