#include <gtest/gtest.h>

#include "store/level_row.hpp"

namespace kroa {
namespace {

TEST(StoreLevelRow, RowsAreReadAndCapped) {
    struct Case {
        const char* line;
        LevelPoint want;
    };
    const Case cases[] = {
        {"07:05;40;62;12", {425, 40, 62, 12}},
        {"7:5;+40;62;12", {425, 40, 62, 12}},
        {"12:30;1;1;1;extra", {750, 1, 1, 1}},
        {"12:30;250;300;900", {750, 100, 100, 600}},
        {"\t 23:59;0;0;0 \xe2\x80\x83", {1439, 0, 0, 0}},  // Unicode white space trimmed
        {"00:00;100;100;600", {0, 100, 100, 600}},
        {"+1:+2;3;4;5", {62, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        auto p = parse_level_row(c.line);
        ASSERT_TRUE(p.has_value()) << c.line;
        EXPECT_EQ(*p, c.want) << c.line;
    }
}

TEST(StoreLevelRow, NonRowsAreRefused) {
    for (const char* line : {"ora;nivel_mediu;nivel_maxim;zecimi_peste_prag", "24:00;1;1;1", "12:60;1;1;1",
                             "12:;1;1;1", ":30;1;1;1", "12:30;1;1", "12:30", "12:30;1; 1;1", "12:30;1;1;-1",
                             "12:30;1;1;4294967296", "+:30;1;1;1", "-1:30;1;1;1", "12-30;1;1;1", "", "   "})
        EXPECT_FALSE(parse_level_row(line).has_value()) << line;
}

}  // namespace
}  // namespace kroa
