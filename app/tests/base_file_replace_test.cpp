#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/file_replace.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::file_mode;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(BaseFileReplace, TemporaryNameReplacesOnlyTheLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/setari.json", "/d/setari.tmp"},
        {"/d/telefoane.json", "/d/telefoane.tmp"},
        {"/d/2024-05-01/note.json", "/d/2024-05-01/note.tmp"},
        {"/d/niveluri_Tel Ana.csv", "/d/niveluri_Tel Ana.tmp"},
        {"/d/arhiva.tar.gz", "/d/arhiva.tar.tmp"},
        {"/d/fara", "/d/fara.tmp"},
        {"/d/.ascuns", "/d/.ascuns.tmp"},
    };
    for (auto [target, tmp] : cases) EXPECT_EQ(temporary_path_for(target).string(), tmp) << target;
}

TEST(BaseFileReplace, ReplacesTheTargetAndLeavesNoTemporary) {
    TempDir d;
    const auto target = d / "setari.json";
    write_file(target, "vechi si mai lung decat noul continut");
    ASSERT_TRUE(write_file_replace(target, "{\n  \"a\": 1\n}").ok());
    EXPECT_EQ(read_file(target), "{\n  \"a\": 1\n}");
    EXPECT_FALSE(std::filesystem::exists(d / "setari.tmp"));

    ASSERT_TRUE(write_file_replace(target, "").ok());
    EXPECT_EQ(read_file(target), "");
}

TEST(BaseFileReplace, LeftoverTemporaryIsEmptiedAndReused) {
    TempDir d;
    const auto target = d / "setari.json";
    write_file(d / "setari.tmp", std::string(5000, 'x'));
    ASSERT_TRUE(write_file_replace(target, "nou").ok());
    EXPECT_EQ(read_file(target), "nou");
    EXPECT_FALSE(std::filesystem::exists(d / "setari.tmp"));
}

TEST(BaseFileReplace, PrivateFilesAreOwnerOnlyWhateverTheUmaskAndLeftover) {
    TempDir d;
    const mode_t old_mask = ::umask(0);
    write_file(d / "setari.tmp", "rest");
    ::chmod((d / "setari.tmp").c_str(), 0666);
    Status st = write_file_replace(d / "setari.json", "x", FileAccess::Private);
    Status normal = write_file_replace(d / "niveluri_A.csv", "y");
    ::umask(old_mask);
    ASSERT_TRUE(st.ok()) << st.error();
    ASSERT_TRUE(normal.ok()) << normal.error();
    EXPECT_EQ(file_mode(d / "setari.json"), 0600u);
    EXPECT_EQ(file_mode(d / "niveluri_A.csv"), 0666u);
}

TEST(BaseFileReplace, FailuresGiveTheSystemText) {
    TempDir d;
    Status missing = write_file_replace(d / "nu_exista" / "setari.json", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();

    // The move fails over a folder: the temporary stays, holding the bytes.
    std::filesystem::create_directory(d / "setari.json");
    std::filesystem::create_directory(d / "setari.json" / "ocupat");
    Status over_dir = write_file_replace(d / "setari.json", "date");
    ASSERT_FALSE(over_dir.ok());
    EXPECT_NE(over_dir.error().find("(os error "), std::string::npos) << over_dir.error();
    EXPECT_EQ(read_file(d / "setari.tmp"), "date");
}

TEST(BaseFileReplace, LinkNamedLikeTheTemporaryIsNotFollowed) {
    TempDir d;
    write_file(d / "victima", "neatins");
    std::filesystem::create_symlink(d / "victima", d / "setari.tmp");
    Status st = write_file_replace(d / "setari.json", "date");
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(read_file(d / "victima"), "neatins");
    EXPECT_FALSE(std::filesystem::exists(d / "setari.json"));
}

}  // namespace
}  // namespace kroa
