// Random texts from the system's secure generator.
#pragma once

#include <cstddef>
#include <string>

namespace kroa {

// 2 * n_bytes lower-case hex digits from the system's secure generator. A failing generator
// is not something to carry on from: the process aborts with "generator aleator".
std::string random_hex(std::size_t n_bytes);

namespace detail {
// random_hex with the byte source given, so a failing generator can be tested.
using FillRandom = bool (*)(unsigned char* out, std::size_t n);
std::string random_hex_from(std::size_t n_bytes, FillRandom fill);
}  // namespace detail

}  // namespace kroa
