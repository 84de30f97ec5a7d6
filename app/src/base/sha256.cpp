#include "base/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <system_error>
#include <thread>

#include "base/hex.hpp"
#include "base/os_error.hpp"

namespace kroa {

namespace {

constexpr std::size_t kReadBuffer = 1 << 20;
// From this size on a reader thread pays for itself.
constexpr off_t kOverlapFrom = off_t{8} << 20;

// Fetched once: an implicit fetch on every digest costs more than hashing a short text.
const EVP_MD* sha256_md() {
    static EVP_MD* md = [] {
        EVP_MD* m = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (m == nullptr) {
            std::fputs("SHA-256 unavailable in OpenSSL\n", stderr);
            std::abort();
        }
        return m;
    }();
    return md;
}

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

Ctx new_sha256_ctx() {
    Ctx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), sha256_md(), nullptr) != 1) {
        std::fputs("SHA-256 context could not be made\n", stderr);
        std::abort();
    }
    return ctx;
}

std::string finish_hex(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) {
        std::fputs("SHA-256 could not be finished\n", stderr);
        std::abort();
    }
    return to_hex(digest, len);
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// One read, retried when interrupted: the byte count (0 at the end), or -errno.
ssize_t read_some(int fd, unsigned char* buf, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

// Both return 0 or the errno of a failed read.
int hash_sequential(int fd, unsigned char* buf, EVP_MD_CTX* ctx) {
    for (;;) {
        const ssize_t n = read_some(fd, buf, kReadBuffer);
        if (n == 0) return 0;
        if (n < 0) return static_cast<int>(-n);
        EVP_DigestUpdate(ctx, buf, static_cast<std::size_t>(n));
    }
}

// Large files: the two halves of the buffer take turns, one filled by a reader thread while
// the other is hashed, so the copy out of the page cache hides behind the hashing.
int hash_overlapped(int fd, unsigned char* buf, EVP_MD_CTX* ctx) {
    constexpr std::size_t kHalf = kReadBuffer / 2;
    struct Slot {
        std::binary_semaphore empty{1};
        std::binary_semaphore full{0};
        ssize_t len = 0;  // bytes, 0 at the end of the file, -errno on failure
    };
    Slot slots[2];
    std::thread reader;
    try {
        reader = std::thread([&] {
            for (std::size_t i = 0;; i ^= 1) {
                slots[i].empty.acquire();
                const ssize_t n = read_some(fd, buf + i * kHalf, kHalf);
                slots[i].len = n;
                slots[i].full.release();
                if (n <= 0) return;
            }
        });
    } catch (const std::system_error&) {
        return hash_sequential(fd, buf, ctx);  // no thread to spare: read in turn
    }
    int result = 0;
    for (std::size_t i = 0;; i ^= 1) {
        slots[i].full.acquire();
        const ssize_t n = slots[i].len;
        if (n <= 0) {
            result = static_cast<int>(-n);
            break;
        }
        EVP_DigestUpdate(ctx, buf + i * kHalf, static_cast<std::size_t>(n));
        slots[i].empty.release();
    }
    reader.join();
    return result;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Ctx ctx = new_sha256_ctx();
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    return finish_hex(ctx.get());
}

Result<std::string> file_sha256_hex(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return err(os_error_text(errno));
    // Read ahead generously: the file is read once, front to back.
    ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    auto buf = std::make_unique<unsigned char[]>(kReadBuffer);
    Ctx ctx = new_sha256_ctx();
    struct stat st {};
    const bool large = ::fstat(f.fd, &st) == 0 && st.st_size >= kOverlapFrom;
    const int read_errno = large ? hash_overlapped(f.fd, buf.get(), ctx.get())
                                 : hash_sequential(f.fd, buf.get(), ctx.get());
    if (read_errno != 0) return err(os_error_text(read_errno));
    return finish_hex(ctx.get());
}

}  // namespace kroa
