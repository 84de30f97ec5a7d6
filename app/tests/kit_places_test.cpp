#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kit/places.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::TempDir;

TEST(KitPlaces, RegisterLinesAreReadByTheirRules) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<PlaceRow> rows;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"header only", "data;loc;adresa\n", {}},
        {"any first line is the header", "2024;A;a.b\n2024-05-01 10:00;B;b.c\n", {{"2024-05-01 10:00", "B", "b.c"}}},
        {"CR LF", "data;loc;adresa\r\n1;A;a.b\r\n2;B;b.c\r\n", {{"1", "A", "a.b"}, {"2", "B", "b.c"}}},
        {"last line without LF", "h\n1;A;a.b", {{"1", "A", "a.b"}}},
        {"lone CR stays", "h\n1;A\r;a.b\n", {{"1", "A\r", "a.b"}}},
        {"short and empty lines skipped", "h\n\n1;A\n;;\n", {{"", "", ""}}},
        {"extra fields ignored", "h\n1;A;a.b;x;y\n", {{"1", "A", "a.b"}}},
        {"nothing trimmed", "h\n 1 ; A ; a.b \n", {{" 1 ", " A ", " a.b "}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_places_register(c.text), c.rows) << c.what;
}

TEST(KitPlaces, AppendWritesTheHeaderOnceAndKeepsThreeFields) {
    TempDir dir;
    const std::string folder = dir.path().string();
    EXPECT_TRUE(read_places_register(folder).empty());
    ASSERT_TRUE(append_places_register(folder, {"2024-05-01 10:00", "Casa; mare\r\nsus", "casa.exemplu.ro"}).ok());
    ASSERT_TRUE(append_places_register(folder, {"2024-05-02 11:00", "Casa", "casa.exemplu.ro"}).ok());
    EXPECT_EQ(test_support::read_file(dir / "locuri.csv"),
              "data;loc;adresa\n2024-05-01 10:00;Casa  mare  sus;casa.exemplu.ro\n2024-05-02 11:00;Casa;casa.exemplu.ro\n");
    const std::vector<PlaceRow> rows = read_places_register(folder);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].loc, "Casa  mare  sus");
    EXPECT_EQ(places_to_json(rows),
              R"([{"data":"2024-05-01 10:00","loc":"Casa  mare  sus","adresa":"casa.exemplu.ro"},)"
              R"({"data":"2024-05-02 11:00","loc":"Casa","adresa":"casa.exemplu.ro"}])");
    EXPECT_EQ(places_to_json({}), "[]");
}

TEST(KitPlaces, AnUnreadableRegisterListsNothing) {
    TempDir dir;
    test_support::write_file((dir / "locuri.csv").string(), "h\n1;A\xff;a.b\n");
    EXPECT_TRUE(read_places_register(dir.path().string()).empty());

    EXPECT_FALSE(append_places_register((dir / "missing").string(), {"1", "A", "a.b"}).ok());
    EXPECT_TRUE(read_places_register((dir / "missing").string()).empty());
}

TEST(KitPlaces, KitsFolderIsUnderDocuments) {
    Result<std::string> folder = kits_folder();
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_TRUE(folder->ends_with("/Kroa-Kituri")) << *folder;
}

}  // namespace
}  // namespace kroa
