#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/clock.hpp"
#include "base/os_error.hpp"

extern char** environ;

namespace kroa {

namespace {

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

// Kroa ignores SIGPIPE and its threads may block signals; a child starts clean. `flags`
// adds posix_spawn flags of the caller's.
void clean_signals(SpawnSetup& s, short flags) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &all);
    posix_spawnattr_setflags(&s.attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

// posix_spawn of `program` with its own name first, then `args`. 0 or the errno.
int spawn_program(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, SpawnSetup& s, pid_t& pid) {
    std::vector<std::string> argv_texts;
    argv_texts.reserve(args.size() + 1);
    argv_texts.push_back(program);
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<char*> envp = c_strings(env);
    return ::posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
}

// Through syscall(2): the C library's header for these lacks its C linkage here.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_kill(int pidfd) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

}  // namespace

int spawn_child(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env, Child& out) {
    if (program.empty() || program[0] != '/') return ENOENT;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;

    SpawnSetup s;
    clean_signals(s, 0);
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&s.actions, pipe_fds[1], 2);
    // Sockets, the instance lock and files a library left open are not the child's business.
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);

    pid_t pid = -1;
    int e = spawn_program(program, args, env, s, pid);
    ::close(pipe_fds[1]);
    if (e != 0) {
        ::close(pipe_fds[0]);
        return e;
    }
    out.pid = pid;
    out.error_fd = pipe_fds[0];
    return 0;
}

int spawn_detached(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, pid_t& out) {
    if (program.empty() || program[0] != '/') return ENOENT;
    SpawnSetup s;
    // A session of its own: the starter's end (or its terminal's) does not reach it.
    clean_signals(s, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    return spawn_program(program, args, env, s, out);
}

int spawn_on_trial(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, int error_fd, pid_t& out) {
    if (program.empty() || program[0] != '/') return ENOENT;
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<char*> envp = c_strings(env);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return errno;
    // The child reports a failed exec through this pipe; a successful one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(null_fd);
        return e;
    }
    const pid_t parent = ::getpid();
    // No signal handler of this program may run in the child before its exec.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        int e = 0;
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) e = errno;
        // The starter's thread ended before the signal was armed.
        if (e == 0 && ::getppid() != parent) e = ESRCH;
        if (e == 0 && ::setsid() < 0) e = errno;
        if (e == 0 && (::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(error_fd >= 0 ? error_fd : null_fd, 2) < 0))
            e = errno;
        if (e == 0) {
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int s = 1; s < NSIG; ++s) (void)::sigaction(s, &dfl, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // Nothing but the three standard descriptors reaches the program.
            if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
                for (int fd = 3; fd < 65536; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::execve(program.c_str(), argv.data(), envp.data());
            e = errno;
        }
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    ::close(null_fd);
    if (pid < 0) {
        ::close(report[0]);
        return fork_error;
    }
    int e = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return e != 0 ? e : ECHILD;
    }
    out = pid;
    return 0;
}

int exit_code_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

std::optional<int> reap_if_exited(pid_t pid) {
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return std::nullopt;
    return exit_code_of(st);
}

void kill_and_reap(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

std::vector<std::string> current_environment(std::initializer_list<std::string_view> drop) {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (std::string_view d : drop) dropped = dropped || name == d;
        if (!dropped) out.emplace_back(entry);
    }
    return out;
}

std::string process_executable(pid_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::vector<char> buf(PATH_MAX + 32);
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    std::string path(buf.data(), static_cast<std::size_t>(n));
    // A file replaced since the process started (a client downloaded again) reads so.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path.resize(path.size() - kDeleted.size());
    return path;
}

bool end_process_if(pid_t pid, const std::function<bool(const std::string& exe)>& is_ours) {
    if (pid <= 1 || pid == ::getpid()) return false;
    int pidfd = pidfd_open(pid);
    if (pidfd < 0) return false;
    // With the process pinned, /proc/<pid> still names it: a process that ended meanwhile
    // makes the signal fail instead of reaching whoever took the number.
    bool hit = false;
    if (is_ours(process_executable(pid))) hit = pidfd_kill(pidfd) == 0;
    ::close(pidfd);
    return hit;
}

Result<HelperRun> run_helper(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, int timeout_ms, std::size_t max_bytes) {
    Child child;
    if (int e = spawn_child(program, args, env, child)) return err(program + ": " + os_error_text(e));
    HelperRun run;
    const int64_t deadline = monotonic_ms() + timeout_ms;
    char buf[4096];
    bool timed_out = false;
    for (;;) {
        int64_t left = deadline - monotonic_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{child.error_fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;  // the deadline is checked above
        ssize_t n = ::read(child.error_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t room = max_bytes - run.error_output.size();
        run.error_output.append(buf, std::min(room, static_cast<std::size_t>(n)));
    }
    ::close(child.error_fd);
    // A helper may close its error output and still run: the deadline holds for its end too.
    while (!timed_out) {
        if (std::optional<int> code = reap_if_exited(child.pid)) {
            run.exit_code = *code;
            return run;
        }
        if (monotonic_ms() >= deadline) break;
        ::usleep(5'000);
    }
    kill_and_reap(child.pid);
    return err(program + ": no answer within " + std::to_string(timeout_ms / 1000) + " s");
}

}  // namespace kroa
