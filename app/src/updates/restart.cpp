#include "updates/restart.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/clock.hpp"
#include "base/os_error.hpp"
#include "platform/child_process.hpp"

namespace kroa {

namespace {

// A program that cannot start (a broken package, a missing library) ends within this time;
// one that waits for the single instance does not.
constexpr int64_t kSettleMs = 1'500;
constexpr int64_t kPollMs = 50;

}  // namespace

Status ProcessRestarter::restart(const std::string& program) {
    std::vector<std::string> env = current_environment({kRestartAfterVariable});
    env.push_back(std::string(kRestartAfterVariable) + "=" + std::to_string(::getpid()));
    pid_t pid = -1;
    if (int e = spawn_detached(program, {"--ascuns"}, env, pid); e != 0)
        return err("actualizare|noua versiune nu porneste: " + os_error_text(e));
    const int64_t deadline = monotonic_ms() + kSettleMs;
    while (monotonic_ms() < deadline) {
        if (std::optional<int> code = reap_if_exited(pid))
            return err("actualizare|noua versiune s-a oprit la pornire (cod " + std::to_string(*code) + ")");
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    quit_();
    return ok_status();
}

}  // namespace kroa
