// minisign signatures (Ed25519 through OpenSSL): the public key as configured, the
// signature as an update manifest carries it, and the check of a package against both. Both
// the plain form ("Ed": the signature covers the bytes) and the prehashed form ("ED": it
// covers their BLAKE2b-512) are verified; the trusted comment is covered by the global
// signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

struct MinisignKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED"
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;  // after "trusted comment: "
    std::array<uint8_t, 64> global_signature{};
};

// The public key: the base64 of a minisign public-key file (its comment line and its key
// line), the file's text itself, or its key line alone.
// Error: "actualizare|cheia publica nu se poate citi".
Result<MinisignKey> read_minisign_public_key(std::string_view text);

// The signature: the base64 of a .minisig file (four lines), or the file's text itself.
// Error: "actualizare|semnatura nu se poate citi".
Result<MinisignSignature> read_minisign_signature(std::string_view text);

// Checks the signature of `data` and of the trusted comment. Errors:
// "actualizare|semnatura e facuta cu alta cheie", "actualizare|semnatura nu se potriveste",
// "actualizare|comentariul semnat nu se potriveste".
Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view data);

// The trusted comment names this version: one of its fields (separated by blanks or tabs)
// is "version:<version>".
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace kroa
