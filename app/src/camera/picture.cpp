#include "camera/picture.hpp"

#include <algorithm>
#include <cstring>

#include "platform/jpeg.hpp"

namespace kroa {

namespace {

// floor(s / area) as (s · m) >> 16 for every block sum s of bytes, checked at compile time.
constexpr uint32_t reciprocal(uint32_t area) { return (65536 + area - 1) / area; }
constexpr bool reciprocal_exact(uint32_t area) {
    for (uint32_t s = 0; s <= 255 * area; ++s)
        if ((s * reciprocal(area)) >> 16 != s / area) return false;
    return true;
}
static_assert(reciprocal_exact(4) && reciprocal_exact(9));

// Block means into BGRX pixels (the fourth byte is not read by the encoder). Each output row
// first sums its f input rows byte by byte (a plain loop the compiler turns into vector
// adds), then adds f neighbouring pixels of those sums.
//
// F is a factor known at compile time (2 or 3): the four 16-bit sums of a pixel are added
// as one 64-bit word (lanes in little-endian order) and divided by a multiplication. F = 0
// serves every other factor.
template <uint32_t F, class Sum>
void reduce(const uint8_t* src, uint32_t width, uint32_t factor, uint32_t out_w, uint32_t out_h, uint8_t* out) {
    const uint32_t f = F != 0 ? F : factor;
    const uint32_t area = f * f;
    const std::size_t in_row = std::size_t{width} * 4;
    const std::size_t used = std::size_t{out_w} * f * 4;  // bytes of a row that blocks cover
    std::vector<Sum> columns(used);
    for (uint32_t y = 0; y < out_h; ++y) {
        const uint8_t* row = src + std::size_t{y} * f * in_row;
        for (std::size_t i = 0; i < used; ++i) columns[i] = row[i];
        for (uint32_t k = 1; k < f; ++k) {
            row += in_row;
            for (std::size_t i = 0; i < used; ++i) columns[i] = static_cast<Sum>(columns[i] + row[i]);
        }
        uint8_t* o = out + std::size_t{y} * out_w * 4;
        for (uint32_t x = 0; x < out_w; ++x) {
            const Sum* c = &columns[std::size_t{x} * f * 4];
            uint32_t px = 0;
            if constexpr (F != 0) {
                static_assert(sizeof(Sum) == 2 && 255 * F * F < 65536);
                uint64_t sum = 0;
                for (uint32_t j = 0; j < F; ++j) {
                    uint64_t lanes;
                    std::memcpy(&lanes, c + j * 4, sizeof lanes);
                    sum += lanes;
                }
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    const auto s = static_cast<uint32_t>(sum >> (16 * ch)) & 0xffff;
                    px |= ((s * reciprocal(F * F)) >> 16) << (8 * ch);
                }
            } else {
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    uint32_t s = 0;
                    for (uint32_t j = 0; j < f; ++j) s += c[j * 4 + ch];
                    px |= (s / area) << (8 * ch);
                }
            }
            std::memcpy(o + std::size_t{x} * 4, &px, 4);
        }
    }
}

}  // namespace

uint32_t picture_factor(uint32_t width) { return std::max<uint32_t>(1, (width + kPictureWidth - 1) / kPictureWidth); }

ReducedPicture reduce_for_picture(uint32_t width, uint32_t height, std::span<const uint8_t> bgra) {
    const uint32_t f = picture_factor(width);
    ReducedPicture out{width / f, height / f, {}};
    out.bgrx.resize(std::size_t{out.width} * out.height * 4);
    switch (f) {
        case 2: reduce<2, uint16_t>(bgra.data(), width, f, out.width, out.height, out.bgrx.data()); break;
        case 3: reduce<3, uint16_t>(bgra.data(), width, f, out.width, out.height, out.bgrx.data()); break;
        default: reduce<0, uint32_t>(bgra.data(), width, f, out.width, out.height, out.bgrx.data()); break;
    }
    return out;
}

Result<std::string> frame_to_jpeg(uint32_t width, uint32_t height, std::span<const uint8_t> bgra) {
    if (width == 0 || height == 0 || bgra.size() < uint64_t{width} * height * 4) return err("cadru gol");
    // At most 640 wide already: the frame is the picture.
    if (picture_factor(width) == 1) return encode_jpeg(width, height, bgra, JpegPixels::Bgrx, kPictureQuality);
    const ReducedPicture picture = reduce_for_picture(width, height, bgra);
    return encode_jpeg(picture.width, picture.height, picture.bgrx, JpegPixels::Bgrx, kPictureQuality);
}

}  // namespace kroa
