// The update status and the update record; the check, the install sequence and the
// background task that the commands and setup run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "updates/updater.hpp"
#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/json_fields.hpp"
#include "store/store.hpp"

namespace kroa {

// The update status: a newer version and its notes, last check, install under way, error.
struct Stare {
    std::string noua;
    std::string note;
    int64_t verificat_la = 0;
    bool instaleaza = false;
    std::string eroare;
    bool operator==(const Stare&) const = default;
};

constexpr auto json_fields(std::type_identity<Stare>) {
    return json_record("Stare", req("noua", &Stare::noua), req("note", &Stare::note),
                       req("verificat_la", &Stare::verificat_la), req("instaleaza", &Stare::instaleaza),
                       req("eroare", &Stare::eroare));
}

// What install_update answers when the server offers nothing newer.
inline constexpr std::string_view kUpToDate = "la_zi";

using UpdaterMaker = std::function<Result<std::unique_ptr<Updater>>()>;

// The update record, one per process. Nothing of it is kept on disk.
struct UpdateState {
    UpdateState(StoreHandle s, std::function<void()> before, UpdaterMaker maker, std::shared_ptr<Clock> c)
        : store(std::move(s)), before_install(std::move(before)), make_updater(std::move(maker)), clock(std::move(c)) {}
    StoreHandle store;
    std::function<void()> before_install;  // runs after a good download, just before installing
    std::function<void()> install_failed;  // undoes before_install when the install failed
    // Ends this program for the new version once an install has handed over to it.
    std::function<void()> quit;
    std::shared_ptr<Restarter> restarter;  // the updaters' restart: quitting ends a trial under way
    UpdaterMaker make_updater;             // a new updater for every check and install
    std::shared_ptr<Clock> clock;
    Guarded<Stare> stare{"update status"};
    StopFlag stop;  // ends update_loop when the program quits
    std::atomic<bool> running{false};  // the task's thread has not ended yet
    std::atomic<bool> handed_over{false};  // an install went well: the new version runs
};

// Asks the server now and records the outcome; the status after it.
Stare check_for_update(UpdateState& u);

// The install sequence: one at a time (a second call while one runs succeeds at once and
// changes nothing); a fresh check, the download with its signature check, before_install,
// the install. Error: "la_zi" when nothing is newer, or the updater's text. After a success
// with handed_over set, the caller runs quit (the command once its caller has the answer).
Status install_update(UpdateState& u);

// Waits ms milliseconds; true when the task should end.
using UpdateSleep = std::function<bool(int64_t ms)>;

inline constexpr int64_t kFirstCheckDelayMs = 120'000;
inline constexpr int64_t kRoundMs = 600'000;
inline constexpr int kRoundsPerCheck = 36;

// The background task: a check after 120 s, then rounds of 600 s, a check again after
// every 36; a round installs an announced version when automatic installs are on and the
// local hour is 2, 3 or 4. Returns only when sleep says to end.
void update_loop(UpdateState& u, const UpdateSleep& sleep);

// Starts update_loop on a thread of its own ("actualizari"), waiting on real time.
void update_task_start(const std::shared_ptr<UpdateState>& u);

// Quitting: ends a new version on trial (the link still names this one), asks the task to
// end at its next wait and waits at most timeout_ms for it (an install under way is not
// cut otherwise). True when it has ended.
bool update_task_stop(UpdateState& u, int64_t timeout_ms);

// The night window of automatic installs: local hours 2 to 4.
bool in_install_hours(int local_hour);

}  // namespace kroa
