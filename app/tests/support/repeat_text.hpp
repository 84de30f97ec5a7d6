// Long test texts made of a repeated piece (UTF-8 characters included).
#pragma once

#include <string>

namespace kroa::test_support {

inline std::string rep(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace kroa::test_support
