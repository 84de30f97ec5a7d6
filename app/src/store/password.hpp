// Password hash texts: "pbkdf2-sha256$<count>$<salt>$<hash>". The salt given to PBKDF2 is
// the salt's text (32 hex characters), not the bytes it spells; kits made on one PC carry
// such texts to another, so this must never change.
#pragma once

#include <string>
#include <string_view>

namespace kroa {

inline constexpr unsigned kPasswordIterations = 150000;

// A new text with a fresh 16-byte salt; 150000 iterations.
std::string hash_password(std::string_view password);

// True when the text is well formed and made from this password. Compares in constant time.
// A malformed text, or one whose work (count times 32-byte blocks) is far above what Kroa
// writes, is simply false.
bool verify_password(std::string_view stored, std::string_view password);

}  // namespace kroa
