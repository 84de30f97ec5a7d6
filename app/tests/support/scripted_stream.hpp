// A ByteStream for connection tests: scripted reads, then `tail` bytes of 'x', then the end
// of the stream (or an error); every written byte is kept.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "server/connection.hpp"

namespace kroa::test_support {

class ScriptedStream final : public ByteStream {
public:
    std::deque<std::string> reads;
    uint64_t tail = 0;
    bool fail_at_end = false;
    uint64_t read_bytes = 0;
    std::string written;

    long read_some(char* buf, std::size_t n) override {
        long got = 0;
        if (!reads.empty()) {
            std::string& f = reads.front();
            std::size_t k = std::min(n, f.size());
            std::memcpy(buf, f.data(), k);
            f.erase(0, k);
            if (f.empty()) reads.pop_front();
            got = static_cast<long>(k);
        } else if (tail > 0) {
            std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(n, tail));
            std::memset(buf, 'x', k);
            tail -= k;
            got = static_cast<long>(k);
        } else {
            return fail_at_end ? -1 : 0;
        }
        read_bytes += static_cast<uint64_t>(got);
        return got;
    }
    bool write_all(std::string_view b) override {
        written.append(b);
        return true;
    }
};

}  // namespace kroa::test_support
