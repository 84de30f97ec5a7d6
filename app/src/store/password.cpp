#include "store/password.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <vector>

#include "base/hex.hpp"
#include "base/random.hpp"

namespace kroa {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kBlock = 32;
// Texts from kit files are stored as they come; a sign-in must not be made to run for
// minutes. Kroa's own texts cost 150000 (one block).
constexpr uint64_t kMaxWork = 1'000'000;

std::string pbkdf2(std::string_view password, std::string_view salt, unsigned iterations, size_t n) {
    std::string out(n, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(n),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        // Only an allocation failure inside OpenSSL gets here.
        std::fprintf(stderr, "kroa: PBKDF2 failed\n");
        std::abort();
    }
    return out;
}

std::string hex(const std::string& bytes) {
    return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool from_hex(std::string_view text, std::string& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// Digits only with at most one leading "+"; 1 to 4294967295.
bool parse_count(std::string_view text, uint32_t& out) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 1;
}

}  // namespace

std::string hash_password(std::string_view password) {
    const std::string salt = random_hex(16);
    return std::string(kScheme) + "$" + std::to_string(kPasswordIterations) + "$" + salt + "$" +
           hex(pbkdf2(password, salt, kPasswordIterations, kBlock));
}

bool verify_password(std::string_view stored, std::string_view password) {
    std::string_view pieces[4];
    size_t count = 0;
    for (size_t start = 0;;) {
        size_t bar = stored.find('$', start);
        if (count == 4) return false;
        pieces[count++] = stored.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    if (count != 4 || pieces[0] != kScheme) return false;
    uint32_t iterations = 0;
    if (!parse_count(pieces[1], iterations)) return false;
    std::string expected;
    if (!from_hex(pieces[3], expected) || expected.empty()) return false;
    const size_t blocks = (expected.size() + kBlock - 1) / kBlock;
    if (static_cast<uint64_t>(iterations) * blocks > kMaxWork) return false;
    // The whole output at once equals its blocks one after another; every block is compared
    // in constant time and the answers are joined without an early exit.
    const std::string derived = pbkdf2(password, pieces[2], iterations, expected.size());
    int differ = 0;
    for (size_t off = 0; off < expected.size(); off += kBlock) {
        size_t n = std::min(kBlock, expected.size() - off);
        differ |= CRYPTO_memcmp(derived.data() + off, expected.data() + off, n) != 0;
    }
    return differ == 0;
}

}  // namespace kroa
