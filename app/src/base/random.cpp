#include "base/random.hpp"

#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/hex.hpp"

namespace kroa {

namespace {

bool openssl_fill(unsigned char* out, std::size_t n) {
    while (n > 0) {
        const int step = n > INT_MAX ? INT_MAX : static_cast<int>(n);
        if (RAND_bytes(out, step) != 1) return false;
        out += step;
        n -= static_cast<std::size_t>(step);
    }
    return true;
}

}  // namespace

namespace detail {
std::string random_hex_from(std::size_t n_bytes, FillRandom fill) {
    auto bytes = std::make_unique<unsigned char[]>(n_bytes == 0 ? 1 : n_bytes);
    if (!fill(bytes.get(), n_bytes)) {
        std::fputs("generator aleator\n", stderr);
        std::abort();
    }
    return to_hex(bytes.get(), n_bytes);
}
}  // namespace detail

std::string random_hex(std::size_t n_bytes) { return detail::random_hex_from(n_bytes, openssl_fill); }

}  // namespace kroa
