#include <gtest/gtest.h>

#include "platform/secret_box.hpp"
#include "support/secret_box_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::file_mode;
using test_support::MemorySecretBox;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

const std::string kToken = "eyJhIjoiNDJmMDAxIiwidCI6IjEyMzQ1Njc4LWFiY2QiLCJzIjoiWm1GclpRPT0ifQ==";

TEST(PlatformSecretBox, FileKeyRoundTripWithKeyMadeOnFirstProtect) {
    TempDir d;
    const auto key_file = d / "config" / "com.dalvorn.kroa" / "cheie";
    FileKeySecretBox box(key_file);
    EXPECT_FALSE(std::filesystem::exists(key_file));

    auto a = box.protect(kToken);
    ASSERT_TRUE(a.ok()) << a.error();
    auto b = box.protect(kToken);
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(is_protected_secret(*a));
    EXPECT_EQ(a->find(kToken), std::string::npos);
    EXPECT_NE(*a, *b) << "each protect takes a new nonce";

    EXPECT_EQ(read_file(key_file).size(), 32u);
    EXPECT_EQ(file_mode(key_file), 0600u);
    EXPECT_EQ(file_mode(key_file.parent_path()), 0700u);

    // A second box (a later run) reads the same key.
    FileKeySecretBox later(key_file);
    auto back = later.unprotect(*a);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, kToken);
    EXPECT_EQ(*later.unprotect(*b), kToken);

    auto empty = box.protect("");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*later.unprotect(*empty), "");
}

TEST(PlatformSecretBox, PlainTextPassesThroughUnprotect) {
    TempDir d;
    FileKeySecretBox box(d / "cheie");
    auto plain = box.unprotect(kToken);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, kToken);
    EXPECT_FALSE(std::filesystem::exists(d / "cheie")) << "reading a plain value makes no key";
}

TEST(PlatformSecretBox, ForeignDamagedOrKeylessValuesAreRefused) {
    TempDir d;
    FileKeySecretBox box(d / "a" / "cheie");
    auto sealed = box.protect(kToken);
    ASSERT_TRUE(sealed.ok());

    FileKeySecretBox other(d / "b" / "cheie");
    ASSERT_TRUE(other.protect("x").ok());  // makes the other key
    EXPECT_FALSE(other.unprotect(*sealed).ok());

    FileKeySecretBox keyless(d / "c" / "cheie");
    EXPECT_FALSE(keyless.unprotect(*sealed).ok());
    EXPECT_FALSE(std::filesystem::exists(d / "c" / "cheie"));

    std::string flipped = *sealed;
    char& c = flipped[flipped.size() - 6];
    c = c == 'A' ? 'B' : 'A';
    EXPECT_FALSE(box.unprotect(flipped).ok());
    EXPECT_FALSE(box.unprotect(std::string(kSecretPrefix) + "!!!").ok());
    EXPECT_FALSE(box.unprotect(std::string(kSecretPrefix)).ok());
}

TEST(PlatformSecretBox, KeyFileOfWrongSizeIsAnErrorNotReplaced) {
    TempDir d;
    write_file(d / "cheie", "scurta");
    FileKeySecretBox box(d / "cheie");
    EXPECT_FALSE(box.protect(kToken).ok());
    EXPECT_EQ(read_file(d / "cheie"), "scurta");
}

TEST(PlatformSecretBox, KeyFileFollowsTheConfigFolder) {
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg/x");
        EXPECT_EQ(default_secret_key_file().string(), "/cfg/x/com.dalvorn.kroa/cheie");
    }
    ScopedEnv home("HOME", "/home/ana");
    for (std::optional<std::string> v : {std::optional<std::string>(), std::optional<std::string>("relativ")}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", v);
        EXPECT_EQ(default_secret_key_file().string(), "/home/ana/.config/com.dalvorn.kroa/cheie");
    }
}

TEST(PlatformSecretBox, MemoryBoxHidesTheTextAndFailsOnRequest) {
    MemorySecretBox box;
    auto sealed = box.protect(kToken);
    ASSERT_TRUE(sealed.ok());
    EXPECT_TRUE(is_protected_secret(*sealed));
    EXPECT_EQ(sealed->find(kToken), std::string::npos);
    EXPECT_EQ(*box.unprotect(*sealed), kToken);
    EXPECT_EQ(*box.unprotect(*box.protect("")), "");
    EXPECT_EQ(*box.unprotect("simplu"), "simplu");

    box.fail_unprotect = true;
    EXPECT_FALSE(box.unprotect(*sealed).ok());
    box.fail_protect = true;
    EXPECT_FALSE(box.protect(kToken).ok());
}

}  // namespace
}  // namespace kroa
