// Golden files of the written JSON forms, under tests/data/store.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace kroa::test_support {

inline std::string golden(std::string_view name) {
    std::ifstream in(std::string(KROA_TEST_DATA) + "/store/" + std::string(name), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "missing golden file " << name;
        return {};
    }
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An editor may add a final line feed; the written forms never end with one.
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace kroa::test_support
