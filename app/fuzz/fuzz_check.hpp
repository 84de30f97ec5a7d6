// What every fuzz target shares: a check that stops the run (and so keeps the input) when a
// reader breaks one of its own promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kroa::fuzz {

inline std::string_view bytes(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// Reads `text` as a record; one that reads must, written again, read back the same.
template <class Read, class Write>
auto read_round_trip(std::string_view text, Read read, Write write, const char* what) {
    auto first = read(text);
    if (first) {
        auto again = read(write(*first));
        require(again.ok() && *again == *first, what);
    }
    return first;
}

// A name that can only ever be one entry of the folder it is put in.
inline bool single_safe_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace kroa::fuzz
