// A stand-in for the tunnel client, for tests. It works in the folder it was started from
// (its executable's folder):
// - appends its pid to runs.txt and writes run-<pid>.txt: one "arg <text>" line per argument,
//   one "env <NAME=value>" per environment variable, one "fd <n> <target>" per open
//   descriptor (line feeds in values written as "\n");
// - then plays script-<n>.txt, n being this run's number (1 for the first), else script.txt:
//     say TEXT     TEXT and "\n" on standard error
//     crlf TEXT    TEXT and "\r\n" on standard error
//     await NAME   waits until the file NAME exists beside it (60 s at most)
//     exit CODE    ends with that code
//   and, at the end of the script or without one, waits until it is ended.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string own_folder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) std::exit(90);
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

void write_fd(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

int run_number(const std::string& folder) {
    int fd = ::open((folder + "/runs.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) std::exit(91);
    write_fd(fd, std::to_string(::getpid()) + "\n");
    ::close(fd);
    std::ifstream in(folder + "/runs.txt");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) ++n;
    return n;
}

void record(const std::string& folder, int argc, char** argv) {
    std::ostringstream out;
    for (int i = 1; i < argc; ++i) out << "arg " << escaped(argv[i]) << "\n";
    for (char** e = environ; *e != nullptr; ++e) out << "env " << escaped(*e) << "\n";
    DIR* d = ::opendir("/proc/self/fd");
    std::vector<int> fds;
    if (d != nullptr) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            int fd = std::atoi(e->d_name);
            if (fd != ::dirfd(d)) fds.push_back(fd);
        }
        ::closedir(d);
    }
    for (int fd : fds) {
        char target[PATH_MAX];
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        out << "fd " << fd << " " << (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?") << "\n";
    }
    const std::string name = folder + "/run-" + std::to_string(::getpid());
    {
        std::ofstream f(name + ".tmp");
        f << out.str();
    }
    std::rename((name + ".tmp").c_str(), (name + ".txt").c_str());
}

[[noreturn]] void wait_forever() {
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = own_folder();
    const int run = run_number(folder);
    record(folder, argc, argv);

    std::string script = folder + "/script-" + std::to_string(run) + ".txt";
    if (!exists(script)) script = folder + "/script.txt";
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "say") {
            write_fd(2, rest + "\n");
        } else if (word == "crlf") {
            write_fd(2, rest + "\r\n");
        } else if (word == "await") {
            for (int i = 0; i < 6000 && !exists(folder + "/" + rest); ++i) ::usleep(10'000);
        } else if (word == "exit") {
            return std::atoi(rest.c_str());
        }
    }
    wait_forever();
}
