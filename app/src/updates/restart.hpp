// The restart after an install. The running program lends the new one what it cannot start
// without (the single instance and the servers on the program's fixed ports), starts it on
// trial in the mode this one runs in, and waits until it answers `stare` on the
// single-instance socket, which it does only after its whole start-up. Only then is the new
// version made the one that starts (the program link, start with the system): an end of this
// program at any earlier moment leaves the old version to start. Until then this program has
// not quit: a new program that ends, hangs or never answers is ended and everything is taken
// back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "updates/updater.hpp"

namespace kroa {

// How long the new program has to answer.
inline constexpr int64_t kRestartDeadlineMs = 60'000;

// Set in the environment of a program started on trial.
inline constexpr const char* kTrialVariable = "KROA_UPDATE_TRIAL";

// The arguments that start the new program in the mode of this one: "--headless" stays
// headless, a window starts hidden ("--ascuns").
std::vector<std::string> restart_mode_args(const std::vector<std::string>& running_args);

// What the running program does around the new one's start.
struct RestartHooks {
    std::function<void()> release;    // stops the servers and leaves the single instance
    std::function<void()> take_back;  // the reverse, after the new program failed
    // The running instance answered a `stare` call within timeout_ms.
    std::function<bool(int64_t timeout_ms)> new_one_answers;
};

class ProcessRestarter final : public Restarter {
public:
    ProcessRestarter(RestartHooks hooks, std::vector<std::string> mode_args, int64_t deadline_ms = kRestartDeadlineMs)
        : hooks_(std::move(hooks)), mode_args_(std::move(mode_args)), deadline_ms_(deadline_ms) {}
    // Success: the new program answered and `commit` made it the version that starts.
    // Error ("actualizare|...", why it did not start, ended or did not answer, and the last
    // line it wrote on its standard error): the new program is gone, nothing was committed,
    // and this one has taken everything back (but when it is quitting).
    Status restart(const std::string& program, const std::function<Status()>& commit) override;
    void abandon() override;

private:
    RestartHooks hooks_;
    std::vector<std::string> mode_args_;
    int64_t deadline_ms_;
    std::mutex mu_;          // the trial's process: ended or committed by one side only
    pid_t trial_ = -1;       // the new program while it has not answered
    bool abandoned_ = false; // this program is quitting
};

// What a program does once it is ready to answer: when an update started it on trial, it
// now outlives its starter, and its standard error, which the starter read during the
// trial, goes to /dev/null as any detached program's does.
void leave_trial();

}  // namespace kroa
