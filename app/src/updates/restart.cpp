#include "updates/restart.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/clock.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/child_process.hpp"

namespace kroa {

namespace {

constexpr int64_t kPollMs = 100;
constexpr int64_t kAskMs = 1'000;
// A new program told to end gets this long to file what it has open before it is killed.
constexpr int64_t kEndGraceMs = 5'000;
// How much of the new program's standard error is looked at, and how much of its last line
// reaches the status.
constexpr std::size_t kErrorTailBytes = 16 * 1024;
constexpr std::size_t kLastLineChars = 200;

constexpr std::string_view kQuittingText = "actualizare|Kroa se inchide";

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

// A file without a name beside the program for its standard error; -1 when none can be made
// (the error then goes to /dev/null).
int open_error_file(const std::string& program) {
    const std::string folder = std::filesystem::path(program).parent_path().string();
    return ::open(folder.empty() ? "/" : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// The last line that is not blank in what the new program wrote, control characters
// replaced and cut to a readable length; empty when it wrote nothing.
std::string last_error_line(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t from = size > kErrorTailBytes ? size - kErrorTailBytes : 0;
    std::string tail(size - from, '\0');
    const ssize_t n = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(from));
    if (n <= 0) return {};
    tail.resize(static_cast<std::size_t>(n));
    std::string line = trim_ws(tail);
    line.erase(0, line.find_last_of('\n') == std::string::npos ? 0 : line.find_last_of('\n') + 1);
    for (char& c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    line = trim_ws(line);
    if (char_count(line) > kLastLineChars) line = collect_limited_chars(line, kLastLineChars) + "...";
    return line;
}

}  // namespace

std::vector<std::string> restart_mode_args(const std::vector<std::string>& running_args) {
    const bool headless = std::find(running_args.begin(), running_args.end(), "--headless") != running_args.end();
    return {headless ? "--headless" : "--ascuns"};
}

Status ProcessRestarter::restart(const std::string& program, const std::function<Status()>& commit) {
    {
        std::lock_guard<std::mutex> l(mu_);
        if (abandoned_) return err(std::string(kQuittingText));
    }
    hooks_.release();
    const int error_fd = open_error_file(program);
    std::vector<std::string> env = current_environment({kTrialVariable});
    env.push_back(std::string(kTrialVariable) + "=1");
    pid_t pid = -1;
    if (int e = spawn_on_trial(program, mode_args_, env, error_fd, pid); e != 0) {
        if (error_fd >= 0) ::close(error_fd);
        hooks_.take_back();
        return err("actualizare|noua versiune nu porneste: " + os_error_text(e));
    }
    std::string why;
    {
        std::lock_guard<std::mutex> l(mu_);
        if (abandoned_) {
            end_new_program(pid);
            if (error_fd >= 0) ::close(error_fd);
            return err(std::string(kQuittingText));
        }
        trial_ = pid;
    }
    const int64_t deadline = monotonic_ms() + deadline_ms_;
    for (;;) {
        int64_t left = 0;
        {
            std::lock_guard<std::mutex> l(mu_);
            // Quitting: abandon() has ended it; nothing here is taken back.
            if (abandoned_) {
                if (error_fd >= 0) ::close(error_fd);
                return err(std::string(kQuittingText));
            }
            if (std::optional<int> code = reap_if_exited(pid)) {
                trial_ = -1;
                why = "noua versiune s-a oprit la pornire (cod " + std::to_string(*code) + ")";
                break;
            }
            left = deadline - monotonic_ms();
            if (left <= 0) {
                end_new_program(pid);
                trial_ = -1;
                why = "noua versiune nu a raspuns in " + std::to_string(deadline_ms_ / 1000) + " s";
                break;
            }
        }
        if (hooks_.new_one_answers(std::min(left, kAskMs))) {
            std::lock_guard<std::mutex> l(mu_);
            if (abandoned_) {
                if (error_fd >= 0) ::close(error_fd);
                return err(std::string(kQuittingText));
            }
            // The new version answered: from now on it is the one that starts.
            Status committed = commit();
            if (committed) {
                trial_ = -1;
                if (error_fd >= 0) ::close(error_fd);
                return ok_status();
            }
            end_new_program(pid);
            trial_ = -1;
            why = "noua versiune a raspuns, dar nu a putut deveni cea care porneste: " + committed.error();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kPollMs)));
    }
    const std::string said = last_error_line(error_fd);
    if (error_fd >= 0) ::close(error_fd);
    if (!said.empty()) why += ", ultimul mesaj: \"" + said + "\"";
    hooks_.take_back();
    return err("actualizare|" + why);
}

void ProcessRestarter::abandon() {
    std::lock_guard<std::mutex> l(mu_);
    abandoned_ = true;
    if (trial_ > 0) end_new_program(trial_);
    trial_ = -1;
}

void leave_trial() {
    if (std::getenv(kTrialVariable) == nullptr) return;
    ::prctl(PR_SET_PDEATHSIG, 0);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    ::dup2(null_fd, STDERR_FILENO);
    ::close(null_fd);
}

}  // namespace kroa
