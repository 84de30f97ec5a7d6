#include "support/secret_box_fake.hpp"

#include <optional>

#include "base/hex.hpp"

namespace kroa::test_support {

namespace {

constexpr std::string_view kMemoryMark = "mem:";

std::optional<std::string> from_hex(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

}  // namespace

Result<std::string> MemorySecretBox::protect(std::string_view plain) {
    if (fail_protect) return err("protejare oprita in test");
    // Reversed and in hex, so the plain token never shows in a test's file.
    const std::string rev(plain.rbegin(), plain.rend());
    return std::string(kSecretPrefix) + std::string(kMemoryMark) +
           to_hex(reinterpret_cast<const unsigned char*>(rev.data()), rev.size());
}

Result<std::string> MemorySecretBox::unprotect(std::string_view stored) {
    if (!is_protected_secret(stored)) return std::string(stored);
    std::string_view body = stored.substr(kSecretPrefix.size());
    if (fail_unprotect || body.substr(0, kMemoryMark.size()) != kMemoryMark)
        return err("valoare protejata de alta cheie sau stricata");
    auto raw = from_hex(body.substr(kMemoryMark.size()));
    if (!raw) return err("valoare protejata stricata");
    return std::string(raw->rbegin(), raw->rend());
}

}  // namespace kroa::test_support
