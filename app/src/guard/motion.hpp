// How much of the camera's picture moved: frames are reduced, turned grey and compared with a
// slowly following background.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kroa {

// A BGRA picture, rows top to bottom without gaps.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;
};

// Box reduction by e = ⌈width / max_width⌉ (at least 1): each output pixel is the mean of an
// e × e block, remainders dropped, alpha 255; the output size is rounded down to even
// numbers. A size that comes out 0, or bgra shorter than width × height × 4 bytes, gives an
// empty 0 × 0 picture.
Picture downscale_frame(uint32_t width, uint32_t height, std::span<const uint8_t> bgra, uint32_t max_width);

// One grey byte (29·B + 150·G + 77·R) >> 8 per whole 4-byte pixel.
std::vector<uint8_t> frame_to_grey(std::span<const uint8_t> bgra);

// The background the thumbnails are compared with.
struct MotionDetector {
    std::vector<float> background;  // grey 0-255, one per thumbnail pixel
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t frames = 0;  // since the background was rebuilt, the rebuilding frame counting 1
};

// Number of frames, the rebuilding one included, that report no motion while the background
// settles.
inline constexpr uint32_t kMotionWarmUpFrames = 25;

// Percent of the thumbnail's pixels more than 25 grey levels off the background, and the
// background moved toward this picture (replaced when over 70 % changed). A new size
// rebuilds the background; the rebuilding frame and the 24 after it report 0.
float motion_percent(MotionDetector& detector, uint64_t width, uint64_t height, std::span<const uint8_t> grey);

}  // namespace kroa
