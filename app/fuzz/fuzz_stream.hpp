// A connection's bytes for the targets that read whole requests: the input handed out in
// reads of one size, as TLS records or TCP segments would arrive.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_check.hpp"
#include "server/http.hpp"
#include "server/tls_stream.hpp"

namespace kroa::fuzz {

class PieceStream final : public ByteStream {
public:
    // The first byte of the input picks the read size: 0 whole reads, else that many bytes.
    PieceStream(const uint8_t* data, std::size_t size)
        : in_(size > 1 ? bytes(data + 1, size - 1) : std::string_view("")),
          piece_(size == 0 || data[0] == 0 ? kHeadReadSize : data[0]) {}
    long read_some(char* buf, std::size_t n) override {
        std::size_t k = std::min({n, piece_, in_.size()});
        std::memcpy(buf, in_.data(), k);
        in_.remove_prefix(k);
        return static_cast<long>(k);
    }
    bool write_all(std::string_view b) override {
        written.append(b);
        return true;
    }
    std::string written;

private:
    std::string_view in_;
    std::size_t piece_;
};

}  // namespace kroa::fuzz
