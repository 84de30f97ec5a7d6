#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "store/phone_name.hpp"
#include "support/repeat_text.hpp"

namespace kroa {
namespace {

using test_support::rep;

TEST(StorePhoneName, CleanPhoneName) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"  Buc\u0103t\u0103rie_mic\u0103  ", "Buc\u0103t\u0103rie mic\u0103"},
        {"a/b:c", "a b c"},
        {"", "fisier"},
        {"   ", "fisier"},
        {rep("x", 40), rep("x", 30)},
        {rep("\u0219", 40), rep("\u0219", 30)},  // characters, not bytes
        {"con", " con"},                          // the guard "_" turns into a blank too
        {"x_", "x "},                             // nothing is trimmed after the blanks
        {"Tel.", "Tel"},
        {"a\tb", "a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_phone_name(c.in), c.want) << c.in;
}

TEST(StorePhoneName, DistinctFromPcAndOtherPhones) {
    struct Case {
        std::string name;
        std::vector<std::string> others;
        std::string want;
    } cases[] = {
        {"Ana", {}, "Ana"},
        {"Ana", {"Ana B", "Maria"}, "Ana"},
        {"PC", {}, "PC 2"},
        {"pc", {}, "pc 2"},  // the same source for web rights and live listening
        {"Ana", {"Ana"}, "Ana 2"},
        {"Ana", {"ana", "Ana 2"}, "Ana 3"},
        {"Ana", {"Ana 2", "Ana 3", "ana"}, "Ana 4"},
        {"PC", {"PC 2"}, "PC 3"},
        {"x ", {"x"}, "x  2"},  // a cleaned name may end in a blank; it compares trimmed
        {rep("a", 30), {rep("a", 30)}, rep("a", 28) + " 2"},
    };
    for (const auto& c : cases) {
        const std::string got = distinct_phone_name(c.name, c.others);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_LE(char_count(got), 30u);
    }
}

TEST(StorePhoneName, DistinctNameWhenManyTaken) {
    // Ten-plus clashes move the number to two digits and cut the name further.
    std::vector<std::string> others = {rep("b", 30)};
    for (int k = 2; k <= 12; ++k) others.push_back(rep("b", 30 - 1 - std::to_string(k).size()) + " " + std::to_string(k));
    EXPECT_EQ(distinct_phone_name(rep("b", 30), others), rep("b", 27) + " 13");
}

}  // namespace
}  // namespace kroa
