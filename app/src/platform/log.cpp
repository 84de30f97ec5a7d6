#include "platform/log.hpp"

#include <unistd.h>

#include <string>

namespace kroa {

void log_line(std::string_view text) {
    std::string line = "kroa: ";
    // Texts from outside (phone names, paths) must not forge extra log lines.
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        line.push_back(u < 0x20 || u == 0x7f ? '?' : c);
    }
    line.push_back('\n');
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace kroa
