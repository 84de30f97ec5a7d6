#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/clock.hpp"
#include "base/hex.hpp"
#include "base/os_error.hpp"
#include "base/random.hpp"
#include "base/sha256.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::TempDir;
namespace fs = std::filesystem;

bool is_lower_hex(const std::string& s) {
    return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The digest as coreutils' sha256sum computes it, independent of our code.
std::string sha256sum_of(const fs::path& p) {
    const std::string cmd = "sha256sum '" + p.string() + "'";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return "";
    char buf[65] = {};
    const std::size_t n = fread(buf, 1, 64, f);
    pclose(f);
    return std::string(buf, n);
}

TEST(BaseHashes, Sha256StandardVectors) {
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(BaseHashes, FileDigestAcrossManyBuffers) {
    TempDir dir;
    std::mt19937 rng(7);
    // Small files are read in turn, large ones with a reader thread; both cross many buffer
    // fills and end on a partial one.
    for (std::size_t size : {std::size_t{3 << 20} + 12345, std::size_t{11 << 20} + 777}) {
        const fs::path p = dir.path() / ("f" + std::to_string(size));
        std::string data(size, '\0');
        for (char& ch : data) ch = static_cast<char>(rng());
        std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));

        const Result<std::string> got = file_sha256_hex(p.string());
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(got.value().size(), 64u);
        EXPECT_EQ(got.value(), sha256sum_of(p)) << size;
        EXPECT_EQ(got.value(), sha256_hex(data)) << size;
    }

    const fs::path empty = dir.path() / "gol";
    std::ofstream(empty).close();
    EXPECT_EQ(file_sha256_hex(empty.string()).value(), sha256_hex(""));
}

TEST(BaseHashes, FileDigestErrorsAreSystemTexts) {
    TempDir dir;
    const Result<std::string> missing = file_sha256_hex((dir.path() / "lipsa.wav").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::string(std::strerror(ENOENT)) + " (os error 2)");
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A folder opens but cannot be read.
    const Result<std::string> folder = file_sha256_hex(dir.path().string());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), std::string(std::strerror(EISDIR)) + " (os error 21)");
}

TEST(BaseHashes, OsErrorText) {
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
}

TEST(BaseHashes, RandomHexShape) {
    const std::string a = random_hex(16);
    const std::string b = random_hex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_TRUE(is_lower_hex(a)) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(random_hex(8).size(), 16u);
    EXPECT_EQ(random_hex(0), "");
    // Every hex digit turns up in a long draw, so neither half of a byte is stuck.
    const std::string big = random_hex(4096);
    for (char d : std::string("0123456789abcdef")) EXPECT_NE(big.find(d), std::string::npos) << d;
}

TEST(BaseHashes, HexIsHighHalfFirst) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(to_hex(bytes, 4), "000fa5ff");
}

TEST(BaseHashesDeathTest, FailingGeneratorAborts) {
    EXPECT_DEATH(detail::random_hex_from(16, [](unsigned char*, std::size_t) { return false; }),
                 "generator aleator");
}

TEST(BaseHashes, ProcessClockIsTheWallClock) {
    namespace chrono = std::chrono;
    auto wall = [] {
        return chrono::duration_cast<chrono::milliseconds>(chrono::system_clock::now().time_since_epoch()).count();
    };
    const int64_t before = wall();
    const int64_t t = system_clock()->now_ms();
    const int64_t after = wall();
    EXPECT_LE(before, t);
    EXPECT_LE(t, after);
    EXPECT_GT(t, 1'600'000'000'000);  // after 2020
}

}  // namespace
}  // namespace kroa
