// Child processes: started by absolute path with posix_spawn, standard input and output on
// /dev/null and standard error on a pipe the starter reads, no other descriptor inherited;
// ended and reaped by their starter. Also ending a process of an earlier run, only after its
// executable was checked.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kroa {

struct Child {
    pid_t pid = -1;
    int error_fd = -1;  // read end of the child's standard error; the starter closes it
};

// Starts `program` (an absolute path) with `args` after the program's own name and exactly
// the environment `env` ("NAME=value" texts), signals at their defaults. 0 with the child in
// `out`, or the errno (ENOENT when the program does not exist).
int spawn_child(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env, Child& out);

// Starts a program that outlives its starter: a session of its own, standard input, output
// and error on /dev/null, no other descriptor inherited. 0 with its pid in `out`, or the
// errno. The starter reaps it while it lives (reap_if_exited).
int spawn_detached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, pid_t& out);

// Starts a program on trial: as spawn_detached, but its standard error goes to `error_fd`
// (/dev/null when -1), and the system ends it (SIGKILL) when the calling thread ends first,
// until the program itself takes that off (prctl PR_SET_PDEATHSIG): a starter killed outright
// leaves no trial running. 0 with its pid in `out`, or the errno (also of a failed exec).
int spawn_on_trial(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, int error_fd, pid_t& out);

// The exit code of a child that has ended, reaped now; nothing while it runs or when the
// question fails.
std::optional<int> reap_if_exited(pid_t pid);

// Ends the child at once (SIGKILL) and waits for it.
void kill_and_reap(pid_t pid);

// A wait status as one number: the code of a normal exit, 128 + the signal of a killed child.
int exit_code_of(int wait_status);

// This process's environment as "NAME=value" texts, without the variables named in `drop`.
std::vector<std::string> current_environment(std::initializer_list<std::string_view> drop);

// The path of a process's executable (/proc/<pid>/exe, " (deleted)" taken off); empty when
// it cannot be read (no such process, another user's).
std::string process_executable(pid_t pid);

// Ends (SIGKILL) a process this program did not start, only when `is_ours` accepts the path
// of its executable. The process is pinned between the check and the signal, so a process id
// taken over by another program meanwhile is never hit. True when it was signalled.
bool end_process_if(pid_t pid, const std::function<bool(const std::string& exe)>& is_ours);

// A short-lived helper program run to its end: its exit code and at most `max_bytes` of its
// standard error. One that runs past `timeout_ms` is ended and gives an error, as does one
// that cannot be started (the system's text).
struct HelperRun {
    int exit_code = 0;
    std::string error_output;
};
Result<HelperRun> run_helper(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, int timeout_ms, std::size_t max_bytes);

}  // namespace kroa
