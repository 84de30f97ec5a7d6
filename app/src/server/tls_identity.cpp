#include "server/tls_identity.hpp"

#include <cerrno>
#include <filesystem>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "server/tls_stream.hpp"

namespace kroa {

namespace {

template <class T, void (*F)(T*)>
struct Freer {
    void operator()(T* p) const { F(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Freer<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;

// A DER encoding produced by an i2d_* function.
template <class T, class F>
std::string der_of(T* obj, F i2d) {
    int len = i2d(obj, nullptr);
    if (len <= 0) return {};
    std::string out(static_cast<std::size_t>(len), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    if (i2d(obj, &p) != len) return {};
    return out;
}

bool set_random_serial(X509* x) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    bytes[0] &= 0x7F;  // positive
    bytes[0] |= 0x01;  // and no leading zero byte
    BnPtr bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x)) != nullptr;
}

}  // namespace

Result<TlsIdentity> generate_tls_identity() {
    ERR_clear_error();
    PkeyPtr key(EVP_EC_gen("P-256"));
    X509Ptr x(X509_new());
    if (!key || !x) return err(tls_error_text());
    X509_NAME* name = X509_get_subject_name(x.get());
    const auto* cn = reinterpret_cast<const unsigned char*>("Kroa");
    bool ok = X509_set_version(x.get(), X509_VERSION_3) == 1 && set_random_serial(x.get()) &&
              ASN1_TIME_set_string_X509(X509_getm_notBefore(x.get()), "19750101000000Z") == 1 &&
              ASN1_TIME_set_string_X509(X509_getm_notAfter(x.get()), "40960101000000Z") == 1 &&
              X509_set_pubkey(x.get(), key.get()) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) == 1 &&
              X509_set_issuer_name(x.get(), name) == 1;
    if (!ok) return err(tls_error_text());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
    ExtPtr san(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:kroa.local"));
    if (!san || X509_add_ext(x.get(), san.get(), -1) != 1) return err(tls_error_text());
    if (X509_sign(x.get(), key.get(), EVP_sha256()) <= 0) return err(tls_error_text());
    P8Ptr p8(EVP_PKEY2PKCS8(key.get()));
    if (!p8) return err(tls_error_text());
    TlsIdentity id{der_of(x.get(), i2d_X509), der_of(p8.get(), i2d_PKCS8_PRIV_KEY_INFO)};
    if (id.cert_der.empty() || id.key_der.empty()) return err(tls_error_text());
    return id;
}

namespace {

// Why a pair that reads cannot serve, naming the file at fault where one can be told.
std::string unusable_pair_reason(const TlsIdentity& id, const std::string& tls_text) {
    const auto* c = reinterpret_cast<const unsigned char*>(id.cert_der.data());
    X509Ptr cert(d2i_X509(nullptr, &c, static_cast<long>(id.cert_der.size())));
    const bool cert_whole = cert && c == reinterpret_cast<const unsigned char*>(id.cert_der.data()) + id.cert_der.size();
    const auto* k = reinterpret_cast<const unsigned char*>(id.key_der.data());
    P8Ptr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &k, static_cast<long>(id.key_der.size())));
    ERR_clear_error();
    if (!cert_whole) return std::string(kCertFile) + " is damaged (" + tls_text + ")";
    if (!p8) return std::string(kKeyFile) + " is damaged (" + tls_text + ")";
    return std::string(kKeyFile) + " is not the key of " + kCertFile + " (" + tls_text + ")";
}

}  // namespace

Result<LoadedIdentity> load_or_create_tls_identity(const std::filesystem::path& data_dir, const Clock& clock) {
    const std::filesystem::path paths[2] = {data_dir / kCertFile, data_dir / kKeyFile};
    const char* names[2] = {kCertFile, kKeyFile};
    int errnums[2] = {0, 0};
    auto cert = read_whole_file(paths[0].string(), &errnums[0]);
    auto key = read_whole_file(paths[1].string(), &errnums[1]);

    std::string why;  // why the files on disk are not used; empty on a first start
    if (cert && key) {
        TlsIdentity id{std::move(*cert), std::move(*key)};
        auto usable = make_tls_server_config(id);
        if (usable) return LoadedIdentity{std::move(id), {}};
        why = unusable_pair_reason(id, usable.error());
    } else if (errnums[0] != ENOENT || errnums[1] != ENOENT) {
        for (int i = 0; i < 2; ++i) {
            const auto& read = i == 0 ? cert : key;
            if (read) continue;
            if (!why.empty()) why += "; ";
            why += std::string(names[i]) + (errnums[i] == ENOENT ? " is missing" : " cannot be read: " + read.error());
        }
    }

    LoadedIdentity out;
    if (!why.empty()) {
        // Nothing of the old pair is overwritten: what exists is renamed first.
        const int64_t now = clock.now_ms();
        std::string moved;
        for (int i = 0; i < 2; ++i) {
            if (errnums[i] == ENOENT) continue;
            auto aside = set_aside_unusable(paths[i], now);
            if (!aside)
                return err(why + "; " + names[i] + " could not be set aside (" + aside.error() +
                           "), so no new identity was made" + (moved.empty() ? "" : "; kept as " + moved));
            moved += (moved.empty() ? "" : ", ") + aside->filename().string();
        }
        out.replaced = why + "; set aside as " + moved;
    }
    auto made = generate_tls_identity();
    if (!made) return err("no new identity could be made: " + made.error());
    for (int i = 0; i < 2; ++i) {
        const std::string& bytes = i == 0 ? made->cert_der : made->key_der;
        auto st = write_file_replace(paths[i], bytes, i == 0 ? FileAccess::Normal : FileAccess::Private);
        if (!st) return err(std::string(names[i]) + " could not be written: " + st.error());
    }
    out.id = std::move(*made);
    return out;
}

Result<SslCtx> make_tls_server_config(const TlsIdentity& id) {
    ERR_clear_error();
    SslCtx ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!ctx) return err(tls_error_text());
    const auto* cert = reinterpret_cast<const unsigned char*>(id.cert_der.data());
    const auto* keyp = reinterpret_cast<const unsigned char*>(id.key_der.data());
    P8Ptr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &keyp, static_cast<long>(id.key_der.size())));
    PkeyPtr key(p8 ? EVP_PKCS82PKEY(p8.get()) : nullptr);
    bool ok = key && SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) == 1 &&
              SSL_CTX_use_certificate_ASN1(ctx.get(), static_cast<int>(id.cert_der.size()), cert) == 1 &&
              SSL_CTX_use_PrivateKey(ctx.get(), key.get()) == 1 && SSL_CTX_check_private_key(ctx.get()) == 1;
    if (!ok) return err(tls_error_text());
    // A peer that closes without close_notify is an ordinary end of stream here: body
    // lengths are checked by count, and the reply can still be written.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    return ctx;
}

}  // namespace kroa
