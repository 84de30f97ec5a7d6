// The restart after an install. The running program lends the new one what it cannot start
// without (the single instance and the servers on the program's fixed ports), starts it in
// the mode this one runs in, and waits until it answers `stare` on the single-instance
// socket, which it does only after its whole start-up. Until then this program has not quit:
// a new program that ends, hangs or never answers is ended and everything is taken back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "updates/updater.hpp"

namespace kroa {

// How long the new program has to answer.
inline constexpr int64_t kRestartDeadlineMs = 60'000;

// The arguments that start the new program in the mode of this one: "--headless" stays
// headless, a window starts hidden ("--ascuns").
std::vector<std::string> restart_mode_args(const std::vector<std::string>& running_args);

// What the running program does around the new one's start.
struct RestartHooks {
    std::function<void()> release;    // stops the servers and leaves the single instance
    std::function<void()> take_back;  // the reverse, after the new program failed
    // The running instance answered a `stare` call within timeout_ms.
    std::function<bool(int64_t timeout_ms)> new_one_answers;
    std::function<void()> quit;  // this program ends the way the tray's quit item ends it
};

class ProcessRestarter final : public Restarter {
public:
    ProcessRestarter(RestartHooks hooks, std::vector<std::string> mode_args, int64_t deadline_ms = kRestartDeadlineMs)
        : hooks_(std::move(hooks)), mode_args_(std::move(mode_args)), deadline_ms_(deadline_ms) {}
    // Success: the new program answered and this one is quitting. Error ("actualizare|...",
    // why it did not start, ended or did not answer): the new program is gone and this one
    // has taken everything back.
    Status restart(const std::string& program) override;

private:
    RestartHooks hooks_;
    std::vector<std::string> mode_args_;
    int64_t deadline_ms_;
};

}  // namespace kroa
