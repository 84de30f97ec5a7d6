// The PC's own certificate for the phones: an ECDSA P-256 key and a self-signed certificate,
// made once and kept in the data folder as certificat.der and cheie.der.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "base/result.hpp"

namespace kroa {

struct TlsIdentity {
    std::string cert_der;  // one X.509 certificate
    std::string key_der;   // PKCS#8, not encrypted
};

inline constexpr const char* kCertFile = "certificat.der";
inline constexpr const char* kKeyFile = "cheie.der";

// A new key and certificate: SAN DNS "kroa.local", valid 1975-01-01 to 4096-01-01 UTC.
Result<TlsIdentity> generate_tls_identity();

// Both files when both can be read; otherwise a new identity, written to the folder
// (certificate first, then the key, each replaced whole; the key 0600).
Result<TlsIdentity> load_or_create_tls_identity(const std::filesystem::path& data_dir);

using SslCtx = std::shared_ptr<SSL_CTX>;
// TLS 1.2 and 1.3 with the library's defaults, no client certificate, no ALPN; the
// certificate is the whole chain.
Result<SslCtx> make_tls_server_config(const TlsIdentity& id);

}  // namespace kroa
