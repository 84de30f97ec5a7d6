#include "camera/picture.hpp"

#include <algorithm>
#include <vector>

#include "platform/jpeg.hpp"

namespace kroa {

namespace {

// Block means into BGRX pixels (the fourth byte is not read by the encoder). F is the factor
// when it is known at compile time, 0 for any other.
template <uint32_t F>
void reduce(const uint8_t* src, uint32_t width, uint32_t factor, uint32_t out_w, uint32_t out_h, uint8_t* out) {
    const uint32_t f = F != 0 ? F : factor;
    const uint32_t area = f * f;
    const std::size_t in_row = std::size_t{width} * 4;
    std::vector<uint32_t> sums(std::size_t{out_w} * 4);
    for (uint32_t y = 0; y < out_h; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (uint32_t k = 0; k < f; ++k) {
            const uint8_t* row = src + (std::size_t{y} * f + k) * in_row;
            for (uint32_t x = 0; x < out_w; ++x) {
                const uint8_t* p = row + std::size_t{x} * f * 4;
                uint32_t* s = &sums[std::size_t{x} * 4];
                for (uint32_t j = 0; j < f; ++j) {
                    s[0] += p[j * 4];
                    s[1] += p[j * 4 + 1];
                    s[2] += p[j * 4 + 2];
                }
            }
        }
        uint8_t* o = out + std::size_t{y} * out_w * 4;
        for (std::size_t i = 0; i < sums.size(); ++i) o[i] = static_cast<uint8_t>(sums[i] / area);
    }
}

}  // namespace

uint32_t picture_factor(uint32_t width) { return std::max<uint32_t>(1, (width + kPictureWidth - 1) / kPictureWidth); }

Result<std::string> frame_to_jpeg(uint32_t width, uint32_t height, std::span<const uint8_t> bgra) {
    if (width == 0 || height == 0 || bgra.size() < uint64_t{width} * height * 4) return err("cadru gol");
    const uint32_t f = picture_factor(width);
    // At most 640 wide already: the frame is the picture.
    if (f == 1) return encode_jpeg(width, height, bgra, JpegPixels::Bgrx, kPictureQuality);
    const uint32_t out_w = width / f, out_h = height / f;
    std::vector<uint8_t> picture(std::size_t{out_w} * out_h * 4);
    switch (f) {
        case 2: reduce<2>(bgra.data(), width, f, out_w, out_h, picture.data()); break;
        case 3: reduce<3>(bgra.data(), width, f, out_w, out_h, picture.data()); break;
        default: reduce<0>(bgra.data(), width, f, out_w, out_h, picture.data()); break;
    }
    return encode_jpeg(out_w, out_h, picture, JpegPixels::Bgrx, kPictureQuality);
}

}  // namespace kroa
