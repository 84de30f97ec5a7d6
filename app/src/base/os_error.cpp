#include "base/os_error.hpp"

#include <cstring>

namespace kroa {

std::string os_error_text(int errnum) {
    char buf[256];
    // GNU strerror_r: returns the text, which may or may not be in buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace kroa
