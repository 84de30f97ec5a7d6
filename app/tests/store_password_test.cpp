#include <gtest/gtest.h>

#include <chrono>

#include "store/password.hpp"
#include "support/cpu_time.hpp"

namespace kroa {
namespace {

// openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt 'pass:Parolă bună 8'
//   -kdfopt salt:0f1e2d3c4b5a69788796a5b4c3d2e1f0 -kdfopt iter:150000 PBKDF2
const std::string kPassword = "Parolă bună 8";
const std::string kSalt = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string kHash = "f5ce8aa2f1f0b8e5cc43bf8187217f112cb78cf31b9658a3f40438349324af58";
const std::string kKnown = "pbkdf2-sha256$150000$" + kSalt + "$" + kHash;
// The same with 3 iterations and 40 bytes: two blocks, the second cut to 8 bytes.
const std::string kTwoBlocks =
    "pbkdf2-sha256$3$" + kSalt + "$5a0b5ac2e65d2a1c2b95da349ddaa335c88a11ba320651e04b31fcf0bbb755f1bad46181af14e7c2";

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool lower_hex(std::string_view s, size_t n) {
    return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// pbkdf2-sha256$150000$<32 lower-case hex>$<64 lower-case hex>
bool has_fixed_form(std::string_view s) {
    const std::string_view head = "pbkdf2-sha256$150000$";
    if (s.substr(0, head.size()) != head) return false;
    s.remove_prefix(head.size());
    return s.size() == 97 && s[32] == '$' && lower_hex(s.substr(0, 32), 32) && lower_hex(s.substr(33), 64);
}

TEST(StorePassword, NewHashHasTheFixedFormAndVerifies) {
    const std::string a = hash_password(kPassword);
    const std::string b = hash_password(kPassword);
    EXPECT_TRUE(has_fixed_form(a)) << a;
    EXPECT_EQ(a.size(), 118u);
    EXPECT_NE(a, b) << "each hash takes a new salt";
    EXPECT_TRUE(verify_password(a, kPassword));
    EXPECT_TRUE(verify_password(b, kPassword));
    EXPECT_FALSE(verify_password(a, kPassword + " "));
    EXPECT_FALSE(verify_password(a, ""));
}

TEST(StorePassword, KnownAnswerUsesTheSaltText) {
    EXPECT_TRUE(verify_password(kKnown, kPassword));
    EXPECT_TRUE(verify_password(kTwoBlocks, kPassword));
    // The password is taken as received: no trimming, no case folding.
    for (std::string other : {std::string("Parola buna 8"), std::string(" Parolă bună 8"), upper(kPassword)})
        EXPECT_FALSE(verify_password(kKnown, other)) << other;
    // A difference in the last, shorter block alone is found.
    std::string last = kTwoBlocks;
    last.back() = last.back() == '2' ? '3' : '2';
    EXPECT_FALSE(verify_password(last, kPassword));
}

TEST(StorePassword, StoredTextVariants) {
    const std::string tail = "$" + kSalt + "$" + kHash;
    const std::pair<std::string, bool> cases[] = {
        {"pbkdf2-sha256$+150000" + tail, true},
        {"pbkdf2-sha256$150000$" + kSalt + "$" + upper(kHash), true},
        {"pbkdf2-sha256$0150000" + tail, true},
        {"pbkdf2-sha256$150000$" + kSalt, false},                  // 3 pieces
        {kKnown + "$00", false},                                    // 5 pieces
        {"PBKDF2-SHA256$150000" + tail, false},
        {"pbkdf2-sha256$0" + tail, false},
        {"pbkdf2-sha256$-150000" + tail, false},
        {"pbkdf2-sha256$++150000" + tail, false},
        {"pbkdf2-sha256$ 150000" + tail, false},
        {"pbkdf2-sha256$4294967296" + tail, false},
        {"pbkdf2-sha256$" + tail, false},
        {"pbkdf2-sha256$150000$" + kSalt + "$" + kHash.substr(1), false},  // odd length
        {"pbkdf2-sha256$150000$" + kSalt + "$", false},                    // empty hash
        {"pbkdf2-sha256$150000$" + kSalt + "$" + kHash.substr(2) + "zz", false},
        {"pbkdf2-sha256$150000$" + kSalt.substr(1) + "$" + kHash, false},  // salt text differs
        {"", false},
    };
    for (const auto& [stored, want] : cases) EXPECT_EQ(verify_password(stored, kPassword), want) << stored;
}

TEST(StorePassword, HugeWorkIsRefusedAtOnce) {
    // The thread's processor time, which a loaded machine does not stretch: doing the work
    // would take seconds of it (about 10 million rounds), refusing takes microseconds.
    const auto start = test_support::thread_cpu_time();
    EXPECT_FALSE(verify_password("pbkdf2-sha256$4294967295" + std::string("$") + kSalt + "$" + kHash, kPassword));
    // 150000 iterations for each of 64 blocks.
    EXPECT_FALSE(verify_password("pbkdf2-sha256$150000$" + kSalt + "$" + std::string(4096, 'a'), kPassword));
    EXPECT_LT(test_support::thread_cpu_time() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace kroa
