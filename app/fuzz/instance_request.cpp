// A request on the single-instance socket (`kroa --call`, or a later launch's arguments) as
// the running instance reads it: what it takes is exactly the start of what was sent,
// written again byte for byte.
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz_check.hpp"
#include "platform/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    if (size > 64 * 1024) return 0;  // the socket's buffer takes it without a reader
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    int buf = 256 * 1024;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    if (size > 0 && ::send(fds[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
    ::shutdown(fds[0], SHUT_WR);
    char type = 0;
    std::vector<std::string> items;
    const bool read = read_instance_request(fds[1], type, items);
    ::close(fds[0]);
    ::close(fds[1]);
    if (!read) return 0;
    const std::vector<std::string_view> views(items.begin(), items.end());
    const std::string again = encode_instance_request(type, views);
    fuzz::require(again == fuzz::bytes(data, std::min(size, again.size())), "a request read is the bytes sent");
    return 0;
}
