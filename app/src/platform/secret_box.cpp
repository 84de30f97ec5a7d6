#include "platform/secret_box.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/base64.hpp"
#include "base/os_error.hpp"

namespace kroa {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

const unsigned char* u(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
unsigned char* u(char* p) { return reinterpret_cast<unsigned char*>(p); }

Result<std::string> seal(const std::string& key, std::string_view plain) {
    std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
    if (RAND_bytes(u(out.data()), kNonceBytes) != 1) return err("generator aleator");
    CipherCtx c;
    int len = 0;
    if (!c.p || EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, u(key.data()), u(out.data())) != 1 ||
        EVP_EncryptUpdate(c.p, u(out.data() + kNonceBytes), &len, u(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.p, u(out.data() + kNonceBytes + len), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            out.data() + kNonceBytes + plain.size()) != 1)
        return err("criptare esuata");
    return std::string(kSecretPrefix) + base64_encode(out);
}

Result<std::string> open_sealed(const std::string& key, std::string_view stored) {
    auto raw = base64_decode(stored.substr(kSecretPrefix.size()));
    if (!raw || raw->size() < kNonceBytes + kTagBytes) return err("valoare protejata stricata");
    const size_t n = raw->size() - kNonceBytes - kTagBytes;
    std::string plain(n, '\0');
    CipherCtx c;
    int len = 0;
    if (!c.p || EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, u(key.data()), u(raw->data())) != 1 ||
        EVP_DecryptUpdate(c.p, u(plain.data()), &len, u(raw->data() + kNonceBytes),
                          static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, kTagBytes, raw->data() + kNonceBytes + n) != 1 ||
        EVP_DecryptFinal_ex(c.p, u(plain.data() + len), &len) != 1)
        return err("valoare protejata de alta cheie sau stricata");
    return plain;
}

// Reads the key file into `key`; an empty key when the file does not exist.
Status read_key(const std::filesystem::path& file, std::string& out) {
    out.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ok_status();
        return err(file.string() + ": " + os_error_text(errno));
    }
    std::string key(kKeyBytes + 1, '\0');
    size_t got = 0;
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (regular && got < key.size()) {
        ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return err(file.string() + ": " + os_error_text(e));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!regular || got != kKeyBytes) return err(file.string() + ": nu e o cheie de 32 de octeti");
    key.resize(kKeyBytes);
    out = std::move(key);
    return ok_status();
}

// Writes a new random key under a temporary name and links it into place, so a reader never
// sees half a key and a key made meanwhile by another process wins.
Status create_key(const std::filesystem::path& file) {
    std::error_code ec;
    const auto folder = file.parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) return err(os_error_text(ec.value()));
    ::chmod(folder.c_str(), 0700);
    std::string key(kKeyBytes, '\0');
    if (RAND_bytes(u(key.data()), kKeyBytes) != 1) return err("generator aleator");
    const auto tmp = folder / (file.filename().string() + "." + std::to_string(::getpid()) + ".nou");
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return err(os_error_text(errno));
    bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    int e = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
        e = errno;
        ok = false;
    }
    ::unlink(tmp.c_str());
    if (!ok) return err(os_error_text(e ? e : EIO));
    return ok_status();
}

}  // namespace

std::filesystem::path default_secret_key_file() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : ".";
        }
        base = std::filesystem::path(home) / ".config";
    }
    return base / "com.dalvorn.kroa" / "cheie";
}

FileKeySecretBox::FileKeySecretBox(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

Result<std::string> FileKeySecretBox::key(bool create) {
    std::lock_guard<std::mutex> l(mu_);
    if (key_) return *key_;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string found;
        if (Status read = read_key(key_file_, found); !read) return err(read.error());
        if (!found.empty()) {
            key_ = std::move(found);
            return *key_;
        }
        // An existing key that cannot be read is an error above: a new key is made only
        // where none exists, never over one that sealed tokens may still need.
        if (!create) return err(key_file_.string() + ": " + os_error_text(ENOENT));
        if (Status made = create_key(key_file_); !made) return err(made.error());
    }
    return err(key_file_.string() + ": " + os_error_text(ENOENT));
}

Result<std::string> FileKeySecretBox::protect(std::string_view plain) {
    auto k = key(true);
    if (!k) return k;
    return seal(*k, plain);
}

Result<std::string> FileKeySecretBox::unprotect(std::string_view stored) {
    if (!is_protected_secret(stored)) return std::string(stored);
    auto k = key(false);
    if (!k) return k;
    return open_sealed(*k, stored);
}

}  // namespace kroa
