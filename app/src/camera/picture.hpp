// The camera's picture for the page: a frame reduced to at most 640 pixels wide and encoded
// as JPEG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kroa {

inline constexpr uint32_t kPictureWidth = 640;
inline constexpr int kPictureQuality = 70;

// The reduction factor ⌈width / 640⌉ (at least 1).
uint32_t picture_factor(uint32_t width);

// A frame reduced for the picture: ⌊width / f⌋ × ⌊height / f⌋ pixels of four bytes, blue,
// green, red and one unused, rows packed.
struct ReducedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgrx;
};

// Each pixel the mean of an f × f block of the BGRA frame (f = picture_factor(width)),
// remainders dropped; the last width mod f columns and height mod f rows are not used. The
// frame must hold width × height × 4 bytes.
ReducedPicture reduce_for_picture(uint32_t width, uint32_t height, std::span<const uint8_t> bgra);

// A BGRA frame (rows top to bottom, packed) reduced by f = ⌈width / 640⌉: each pixel the mean
// of an f × f block, remainders dropped, the last width mod f columns and height mod f rows
// unused; then JPEG at quality 70. Errors: "cadru gol" for a zero size or too few bytes, or
// the encoder's text.
Result<std::string> frame_to_jpeg(uint32_t width, uint32_t height, std::span<const uint8_t> bgra);

}  // namespace kroa
