// The fake tunnel client (tests/programs/fake_cloudflared.cpp) installed as "cloudflared" in
// a folder: its script is written there, and what each run recorded is read back.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace kroa::test_support {

// Polls until pred holds; false after timeout_ms.
template <class F>
bool eventually(F pred, int timeout_ms = 10'000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The processes whose executable is `program`.
inline std::vector<pid_t> processes_running(const std::string& program) {
    std::vector<pid_t> out;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(std::stol(name));
        if (process_executable(pid) == program) out.push_back(pid);
    }
    return out;
}

// What one run of the fake recorded about how it was started.
struct ClientRun {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::map<int, std::string> fds;  // descriptor -> what it points at
};

class FakeClient {
public:
    explicit FakeClient(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Copies the fake into the folder as "cloudflared", mode 0755.
    static void install(const std::filesystem::path& folder, unsigned mode = 0755) {
        std::filesystem::create_directories(folder);
        write_file(folder / "cloudflared", read_file(KROA_FAKE_CLOUDFLARED));
        ::chmod((folder / "cloudflared").c_str(), mode);
    }
    const std::filesystem::path& folder() const { return folder_; }
    std::string program() const { return (folder_ / "cloudflared").string(); }

    // The script of every run, or of run n (1 for the first).
    void script(const std::string& text, int n = 0) const {
        write_file(folder_ / (n == 0 ? std::string("script.txt") : "script-" + std::to_string(n) + ".txt"), text);
    }
    // Lets a run waiting at "await name" go on.
    void go(const std::string& name) const { write_file(folder_ / name, ""); }

    // The pids of the runs so far, in order.
    std::vector<pid_t> runs() const {
        std::vector<pid_t> out;
        std::ifstream in(folder_ / "runs.txt");
        std::string line;
        while (std::getline(in, line)) out.push_back(static_cast<pid_t>(std::stol(line)));
        return out;
    }
    // Waits for the n-th run (1 for the first); 0 when it did not come.
    pid_t wait_run(std::size_t n) const {
        if (!eventually([&] { return runs().size() >= n && std::filesystem::exists(record_path(runs()[n - 1])); }))
            return 0;
        return runs()[n - 1];
    }
    ClientRun record(pid_t pid) const {
        ClientRun r;
        std::ifstream in(record_path(pid));
        std::string line;
        while (std::getline(in, line)) {
            std::size_t blank = line.find(' ');
            std::string kind = line.substr(0, blank), rest = line.substr(blank + 1);
            if (kind == "arg") r.args.push_back(rest);
            if (kind == "env") r.env.push_back(rest);
            if (kind == "fd") {
                std::size_t b = rest.find(' ');
                r.fds[std::stoi(rest.substr(0, b))] = rest.substr(b + 1);
            }
        }
        return r;
    }

private:
    std::filesystem::path record_path(pid_t pid) const { return folder_ / ("run-" + std::to_string(pid) + ".txt"); }
    std::filesystem::path folder_;
};

}  // namespace kroa::test_support
