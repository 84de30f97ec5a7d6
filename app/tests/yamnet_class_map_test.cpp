#include <gtest/gtest.h>

#include "yamnet/blob.hpp"
#include "yamnet/class_map.hpp"

namespace kroa {
namespace {

TEST(YamnetClassMap, EmbeddedMapGivesTheDisplayNames) {
    EXPECT_EQ(embedded_class_map().size(), 14'096u);
    EXPECT_TRUE(embedded_class_map().starts_with("index,mid,display_name\r\n"));
    const std::vector<std::string>& names = class_names();
    ASSERT_EQ(names.size(), kYamnetClasses);
    EXPECT_EQ(names[0], "Speech");
    EXPECT_EQ(names[1], "Child speech, kid speaking");
    EXPECT_EQ(names[132], "Music");
    EXPECT_EQ(names[276], "Scary music");
    EXPECT_EQ(names[518], "Television");
    EXPECT_EQ(names[520], "Field recording");
    for (const std::string& n : names) {
        EXPECT_FALSE(n.empty());
        EXPECT_EQ(n.find_first_of("\"\r\n"), std::string::npos) << n;
    }
    EXPECT_EQ(&class_names(), &names);
}

TEST(YamnetClassMap, LinesAreParsedByPosition) {
    const std::vector<std::string> names = parse_class_names(
        "index,mid,display_name\r\n"
        "0,/m/a,Plain\r\n"
        "1,/m/b,\"Quoted, with comma\"\r\n"
        "7,/m/c,  Spaces around  \n"      // LF alone; the index column is not read
        "no commas\r\n"
        "3,/m/d\r\n"                      // one comma: empty
        "4,/m/e,\"\"Doubled\"\"\r\n"
        "\r\n");
    const std::vector<std::string> expected = {"Plain", "Quoted, with comma", "Spaces around", "",
                                               "", "Doubled", ""};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(parse_class_names("index,mid,display_name").empty());
}

}  // namespace
}  // namespace kroa
