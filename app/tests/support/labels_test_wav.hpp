// WAV files for the labeller's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kroa::test_support {

inline void put_u16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void put_u32(std::string& s, std::uint32_t v) {
    put_u16(s, v & 0xffff);
    put_u16(s, v >> 16);
}

inline std::string fmt_chunk(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
    std::string c = "fmt ";
    put_u32(c, 16);
    put_u16(c, 1);
    put_u16(c, channels);
    put_u32(c, rate);
    put_u32(c, rate * channels * bits / 8);
    put_u16(c, channels * bits / 8);
    put_u16(c, bits);
    return c;
}

inline std::string data_chunk(const std::vector<std::int16_t>& samples, std::uint32_t declared) {
    std::string c = "data";
    put_u32(c, declared);
    for (std::int16_t v : samples) put_u16(c, static_cast<std::uint16_t>(v));
    return c;
}

// A whole file: RIFF header, then the chunks as given.
inline std::string riff(const std::string& chunks) {
    std::string s = "RIFF";
    put_u32(s, static_cast<std::uint32_t>(4 + chunks.size()));
    return s + "WAVE" + chunks;
}

// A plain 16-bit file of interleaved samples.
inline std::string wav16(const std::vector<std::int16_t>& samples, std::uint32_t channels = 1,
                         std::uint32_t rate = 16'000) {
    return riff(fmt_chunk(channels, rate, 16) +
                data_chunk(samples, static_cast<std::uint32_t>(2 * samples.size())));
}

}  // namespace kroa::test_support
