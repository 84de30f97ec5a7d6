// The program's log: one line per event on the standard error output.
#pragma once

#include <string_view>

namespace kroa {

// Writes "kroa: <text>\n" in one write, so lines of different threads do not mix.
void log_line(std::string_view text);

}  // namespace kroa
