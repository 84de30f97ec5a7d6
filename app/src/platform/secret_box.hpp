// Keeps small secrets (the tunnel and Cloudflare tokens) out of plain text in files.
// A protected value is "kroa-secret1:" followed by Base64 of nonce, ciphertext and tag
// (AES-256-GCM); any other text is an older plain value, taken as it is.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

inline constexpr std::string_view kSecretPrefix = "kroa-secret1:";

inline bool is_protected_secret(std::string_view stored) {
    return stored.substr(0, kSecretPrefix.size()) == kSecretPrefix;
}

class SecretBox {
public:
    virtual ~SecretBox() = default;
    // The text to store in place of the secret. Error: the system's text.
    virtual Result<std::string> protect(std::string_view plain) = 0;
    // The secret back from a stored text; a text without the prefix is returned as it is.
    // Error: the text is protected but cannot be opened (another key, damaged).
    virtual Result<std::string> unprotect(std::string_view stored) = 0;
};

// $XDG_CONFIG_HOME/com.dalvorn.kroa/cheie, else ~/.config/com.dalvorn.kroa/cheie.
std::filesystem::path default_secret_key_file();

// AES-256-GCM with a 32-byte random key kept in a 0600 file, created on the first protect.
class FileKeySecretBox final : public SecretBox {
public:
    explicit FileKeySecretBox(std::filesystem::path key_file);
    Result<std::string> protect(std::string_view plain) override;
    Result<std::string> unprotect(std::string_view stored) override;

private:
    Result<std::string> key(bool create);

    std::filesystem::path key_file_;
    std::mutex mu_;
    std::optional<std::string> key_;
};

}  // namespace kroa
