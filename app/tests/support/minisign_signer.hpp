// A minisign signer for tests, made with OpenSSL: an Ed25519 key of its own, its public-key
// file as Kroa's build setting holds it (base64 of the file), and signatures of either form
// ("Ed" over the bytes, "ED" over their BLAKE2b-512) as an update manifest carries them.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.hpp"

namespace kroa::test_support {

class MinisignSigner {
public:
    MinisignSigner() {
        key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        if (key_ == nullptr) std::abort();
        key_id_.resize(8);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key_id_.data()), 8) != 1) std::abort();
        std::size_t n = 32;
        public_.resize(32);
        if (EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(public_.data()), &n) != 1) std::abort();
    }
    ~MinisignSigner() { EVP_PKEY_free(key_); }
    MinisignSigner(const MinisignSigner&) = delete;
    MinisignSigner& operator=(const MinisignSigner&) = delete;

    // The key line: base64 of "Ed", the key id and the public key.
    std::string key_line() const { return base64_encode("Ed" + key_id_ + public_); }
    // The public-key file's text.
    std::string public_key_file() const {
        return "untrusted comment: minisign public key " + hex(key_id_) + "\n" + key_line() + "\n";
    }
    // The configured form: the file in base64.
    std::string public_key_setting() const { return base64_encode(public_key_file()); }

    // The .minisig file's text.
    std::string signature_file(std::string_view data, const std::string& trusted_comment, bool prehashed = false) const {
        std::string message(data);
        if (prehashed) message = blake2b(data);
        const std::string sig = sign(message);
        const std::string global = sign(sig + trusted_comment);
        return "untrusted comment: signature from minisign secret key\n" +
               base64_encode(std::string(prehashed ? "ED" : "Ed") + key_id_ + sig) + "\ntrusted comment: " +
               trusted_comment + "\n" + base64_encode(global) + "\n";
    }
    // As the manifest carries it.
    std::string signature(std::string_view data, const std::string& trusted_comment, bool prehashed = false) const {
        return base64_encode(signature_file(data, trusted_comment, prehashed));
    }
    // A signature whose key id is this key's but made with another key's secret.
    const std::string& key_id() const { return key_id_; }

    std::string sign(std::string_view message) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::string out(64, '\0');
        std::size_t n = 64;
        if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) != 1 ||
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
            std::abort();
        EVP_MD_CTX_free(ctx);
        return out;
    }

private:
    static std::string blake2b(std::string_view data) {
        std::string out(64, '\0');
        unsigned int n = 0;
        if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &n, EVP_blake2b512(),
                       nullptr) != 1)
            std::abort();
        return out;
    }
    static std::string hex(std::string_view bytes) {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    EVP_PKEY* key_ = nullptr;
    std::string key_id_;
    std::string public_;
};

}  // namespace kroa::test_support
