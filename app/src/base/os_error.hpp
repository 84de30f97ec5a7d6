// The system's error texts.
#pragma once

#include <string>

namespace kroa {

// strerror(errnum) followed by " (os error N)".
std::string os_error_text(int errnum);

}  // namespace kroa
