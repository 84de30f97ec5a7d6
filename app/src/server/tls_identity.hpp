// The PC's own certificate for the phones: an ECDSA P-256 key and a self-signed certificate,
// made once and kept in the data folder as certificat.der and cheie.der.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "base/clock.hpp"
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

// The identity in use, and, when the files on disk could not be used, what was wrong with
// them and the names they were set aside under (for the log); empty otherwise.
struct LoadedIdentity {
    TlsIdentity id;
    std::string replaced;
};

// Both files when they read and form a usable pair. Otherwise a new identity is written to
// the folder (certificate first, then the key, each replaced whole; the key 0600), after
// every existing file of the old pair was set aside as "<name>.stricat-<ms>": a file that
// cannot be read today may be readable tomorrow, and phones pinned to it depend on it.
// Errors name the file and say what was done with it.
Result<LoadedIdentity> load_or_create_tls_identity(const std::filesystem::path& data_dir,
                                                   const Clock& clock);

using SslCtx = std::shared_ptr<SSL_CTX>;
// TLS 1.2 and 1.3 with the library's defaults, no client certificate, no ALPN; the
// certificate is the whole chain.
Result<SslCtx> make_tls_server_config(const TlsIdentity& id);

}  // namespace kroa
