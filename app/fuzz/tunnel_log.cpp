// The tunnel client's error output as its reader thread takes it: the lines copied to
// tunel.log without the token, and the status they move (connected, the error text). The
// lines do not depend on how the bytes were cut into reads (the first input byte picks a
// read size for a second splitting).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_check.hpp"
#include "base/text.hpp"
#include "tunnel/client_log.hpp"

namespace {

// A token of the form the client gets (base64 of a JSON text).
constexpr std::string_view kToken = "eyJhIjoiN2Y0YjEyMzQiLCJ0IjoiOWE4YiIsInMiOiJNVEl6In0=";

std::string read_all(int fd) {
    std::string out;
    char buf[8192];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    if (size == 0) return 0;
    const std::size_t piece = data[0] == 0 ? 1 : data[0];
    const std::string_view bytes = fuzz::bytes(data + 1, size - 1);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
    // The whole output fits the pipe, so it is written before the reader starts.
    if (bytes.size() > 60'000) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return 0;
    }
    if (!bytes.empty() && ::write(pipe_fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::close(pipe_fds[1]);
    const int log = ::memfd_create("tunel.log", MFD_CLOEXEC);
    const int log_copy = ::dup(log);
    if (log < 0 || log_copy < 0) std::abort();

    auto status = std::make_shared<Guarded<TunnelStatus>>("fuzz tunnel status");
    status->lock()->pornit = true;
    tunnel_log_reader(log, pipe_fds[0], status, std::string(kToken), std::make_shared<StopFlag>());
    const std::string written = read_all(log_copy);
    ::close(log_copy);
    const TunnelStatus s = *status->lock();

    fuzz::require(written.find(kToken) == std::string::npos, "the token never reaches the log");
    fuzz::require(s.eroare.find(kToken) == std::string::npos, "the token never reaches the status");
    fuzz::require(valid_utf8(s.eroare) && valid_utf8(written), "the log and status are UTF-8");
    fuzz::require(char_count(s.eroare) <= kTunnelErrorChars, "an error is cut to its length");
    fuzz::require(s.eroare.find('\n') == std::string::npos, "an error is one line");
    fuzz::require(written.empty() || written.back() == '\n', "every log line is ended");
    fuzz::require(s.conectat == (written.find("Registered tunnel connection") != std::string::npos),
                  "connected exactly when a line said so");
    fuzz::require(s.pornit, "a line never stops the tunnel");

    // The same bytes in reads of another size give the same lines.
    LineSplitter whole, pieces;
    std::vector<std::string> a = whole.feed(bytes), b;
    for (std::string& l : whole.finish()) a.push_back(std::move(l));
    for (std::string_view rest = bytes; !rest.empty(); rest.remove_prefix(std::min(piece, rest.size())))
        for (std::string& l : pieces.feed(rest.substr(0, piece))) b.push_back(std::move(l));
    for (std::string& l : pieces.finish()) b.push_back(std::move(l));
    fuzz::require(a == b, "the lines do not depend on the reads");
    return 0;
}
