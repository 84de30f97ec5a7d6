#include "labels/wav.hpp"

#include <cstdint>

#include "base/file_read.hpp"
#include "live/resample.hpp"

namespace kroa {

namespace {

std::uint32_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

// One little-endian 16-bit sample; compilers turn this into a plain load on x86.
inline std::int16_t sample_at(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

}  // namespace

Result<std::vector<float>> decode_wav_mono16k(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE")
        return err("nu e WAV");
    if (b.size() < 20) return err("fara date");
    std::uint32_t channels = 0, rate = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string_view id = b.substr(at, 4);
        const std::uint64_t size = u32(b, at + 4);
        if (id == "fmt " && b.size() - at >= 24) {
            channels = u16(b, at + 10);
            rate = u32(b, at + 12);
            bits = u16(b, at + 22);
        } else if (id == "data") {
            if (bits != 16 || channels < 1 || rate < 8000)
                return err("format " + std::to_string(bits) + " biti, " + std::to_string(channels) +
                           " canale, " + std::to_string(rate) + " Hz");
            const std::size_t start = at + 8;
            const std::size_t end =
                size == 0 || size > b.size() - start ? b.size() : start + static_cast<std::size_t>(size);
            const std::size_t frame = 2 * static_cast<std::size_t>(channels);
            const std::size_t frames = (end - start) / frame;
            const auto* bytes = reinterpret_cast<const unsigned char*>(b.data() + start);
            // Straight from the file's bytes to the classifier's samples: no copies between.
            std::vector<float> out;
            out.reserve(resampled_length(frames, rate));
            const auto put = [&out](std::int16_t v) {
                out.push_back(static_cast<float>(v) * (1.0f / 32768.0f));
            };
            if (channels == 1) {
                resample_to_16k(frames, rate, [bytes](std::uint64_t i) { return sample_at(bytes + 2 * i); },
                                put);
            } else {
                const auto count = static_cast<std::int32_t>(channels);
                const auto mixed = [bytes, frame, count](std::uint64_t i) {
                    const unsigned char* f = bytes + i * frame;
                    std::int32_t sum = 0;
                    for (std::int32_t c = 0; c < count; ++c) sum += sample_at(f + 2 * c);
                    // A mean of 16-bit values is a 16-bit value.
                    return static_cast<std::int16_t>(sum / count);
                };
                resample_to_16k(frames, rate, mixed, put);
            }
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return err("fara date");
}

Result<std::vector<float>> read_wav_mono16k(const std::string& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return err(bytes.error());
    return decode_wav_mono16k(*bytes);
}

}  // namespace kroa
