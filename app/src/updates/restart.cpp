#include "updates/restart.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/clock.hpp"
#include "base/os_error.hpp"
#include "platform/child_process.hpp"

namespace kroa {

namespace {

constexpr int64_t kPollMs = 100;
constexpr int64_t kAskMs = 1'000;
// A new program told to end gets this long to file what it has open before it is killed.
constexpr int64_t kEndGraceMs = 5'000;

// The new program runs in a session of its own: its whole process group is ended, so a
// wrapper's children do not outlive it.
void end_new_program(pid_t pid) {
    ::kill(-pid, SIGTERM);
    const int64_t deadline = monotonic_ms() + kEndGraceMs;
    while (monotonic_ms() < deadline) {
        if (reap_if_exited(pid)) {
            ::kill(-pid, SIGKILL);  // what of the group is left
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    ::kill(-pid, SIGKILL);
    kill_and_reap(pid);
}

}  // namespace

std::vector<std::string> restart_mode_args(const std::vector<std::string>& running_args) {
    const bool headless = std::find(running_args.begin(), running_args.end(), "--headless") != running_args.end();
    return {headless ? "--headless" : "--ascuns"};
}

Status ProcessRestarter::restart(const std::string& program) {
    hooks_.release();
    pid_t pid = -1;
    if (int e = spawn_detached(program, mode_args_, current_environment({}), pid); e != 0) {
        hooks_.take_back();
        return err("actualizare|noua versiune nu porneste: " + os_error_text(e));
    }
    const int64_t deadline = monotonic_ms() + deadline_ms_;
    std::string why;
    for (;;) {
        if (std::optional<int> code = reap_if_exited(pid)) {
            why = "noua versiune s-a oprit la pornire (cod " + std::to_string(*code) + ")";
            break;
        }
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) {
            end_new_program(pid);
            why = "noua versiune nu a raspuns in " + std::to_string(deadline_ms_ / 1000) + " s";
            break;
        }
        if (hooks_.new_one_answers(std::min(left, kAskMs))) {
            hooks_.quit();
            return ok_status();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kPollMs)));
    }
    hooks_.take_back();
    return err("actualizare|" + why);
}

}  // namespace kroa
