#include "updates/minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/base64.hpp"

namespace kroa {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr const char* kBadKey = "actualizare|cheia publica nu se poate citi";
constexpr const char* kBadSignature = "actualizare|semnatura nu se poate citi";
// Comments are short; a longer text is not a minisign file.
constexpr std::size_t kMaxText = 16 * 1024;

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The file's text: as given when it begins with its comment line, else decoded from base64.
std::optional<std::string> file_text(std::string_view text) {
    if (text.size() > kMaxText) return std::nullopt;
    if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
    return base64_decode(text);
}

template <std::size_t N>
void copy_bytes(std::array<uint8_t, N>& out, std::string_view from) {
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(from[i]);
}

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

bool ed25519_verify(const MinisignKey& key, const uint8_t* sig, std::string_view message) {
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()),
              EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
    std::string out(64, '\0');
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &n, EVP_blake2b512(),
                   nullptr) != 1 ||
        n != 64)
        return std::nullopt;
    return out;
}

}  // namespace

Result<MinisignKey> read_minisign_public_key(std::string_view text) {
    std::string_view key_line = text;
    std::string decoded;
    if (text.size() > kMaxText) return err(kBadKey);
    // The key line alone is 56 characters of base64; anything longer is a whole file.
    if (text.size() != 56) {
        std::optional<std::string> file = file_text(text);
        if (!file) return err(kBadKey);
        decoded = std::move(*file);
        std::vector<std::string_view> lines = lines_of(decoded);
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) return err(kBadKey);
        key_line = lines[1];
    }
    std::optional<std::string> raw = base64_decode(key_line);
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return err(kBadKey);
    MinisignKey key;
    copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_bytes(key.public_key, std::string_view(*raw).substr(10, 32));
    return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view text) {
    std::optional<std::string> file = file_text(text);
    if (!file) return err(kBadSignature);
    std::vector<std::string_view> lines = lines_of(*file);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
        lines[2].substr(0, kTrusted.size()) != kTrusted)
        return err(kBadSignature);
    std::optional<std::string> sig = base64_decode(lines[1]);
    std::optional<std::string> global = base64_decode(lines[3]);
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return err(kBadSignature);
    MinisignSignature out;
    const std::string_view alg = std::string_view(*sig).substr(0, 2);
    if (alg == "ED") {
        out.prehashed = true;
    } else if (alg != "Ed") {
        return err(kBadSignature);
    }
    copy_bytes(out.key_id, std::string_view(*sig).substr(2, 8));
    copy_bytes(out.signature, std::string_view(*sig).substr(10, 64));
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_bytes(out.global_signature, *global);
    return out;
}

Status verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view data) {
    if (sig.key_id != key.key_id) return err("actualizare|semnatura e facuta cu alta cheie");
    std::optional<std::string> digest;
    if (sig.prehashed) {
        digest = blake2b512(data);
        if (!digest) return err("actualizare|semnatura nu se potriveste");
    }
    if (!ed25519_verify(key, sig.signature.data(), digest ? std::string_view(*digest) : data))
        return err("actualizare|semnatura nu se potriveste");
    // The trusted comment is signed together with the signature it follows.
    std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    global += sig.trusted_comment;
    if (!ed25519_verify(key, sig.global_signature.data(), global))
        return err("actualizare|comentariul semnat nu se potriveste");
    return ok_status();
}

bool trusted_comment_names_version(std::string_view tc, std::string_view version) {
    while (!tc.empty()) {
        std::size_t end = tc.find_first_of(" \t");
        std::string_view field = tc.substr(0, end);
        if (field.substr(0, 8) == "version:" && field.substr(8) == version) return true;
        if (end == std::string_view::npos) break;
        tc.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace kroa
