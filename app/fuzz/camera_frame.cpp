// One frame from a camera turned into BGRA: the layout the device said it would send (packed,
// padded or bottom-up rows of BGRA, BGR or RGB, or Motion-JPEG), then the bytes it sent.
// Input: pixel layout (1 byte), width and height (u16 LE each; 0 and 0 for a JPEG: the
// picture's own size), stride (i32 LE), then the frame.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/capture.hpp"
#include "platform/jpeg.hpp"

namespace {

constexpr std::size_t kLayoutBytes = 9;
// The capture code takes sides up to 16384; a frame's array is kept to 16 MB here.
constexpr uint64_t kMaxPixels = 1u << 22;
constexpr uint32_t kLargestSide = 16'384;

uint32_t u16(const uint8_t* p) { return p[0] | (p[1] << 8); }

std::size_t pixel_bytes(kroa::PixelLayout p) { return p == kroa::PixelLayout::Bgra ? 4 : 3; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    if (size < kLayoutBytes) return 0;
    FrameLayout layout;
    layout.pixels = static_cast<PixelLayout>(data[0] % 4);
    layout.width = u16(data + 1);
    layout.height = u16(data + 3);
    int32_t stride = 0;
    std::memcpy(&stride, data + 5, 4);
    layout.stride = stride;
    const std::span<const uint8_t> frame(data + kLayoutBytes, size - kLayoutBytes);
    // One decoder for every input, as for every frame of a camera run: nothing may carry over.
    static JpegDecoder decoder;
    if (layout.pixels == PixelLayout::Jpeg && layout.width == 0 && layout.height == 0) {
        // The picture's own size, from the decoder's answer to a 0x0 one.
        Status peek = decoder.decode(frame, 0, 0, {});
        unsigned w = 0, h = 0;
        if (!peek && std::sscanf(peek.error().c_str(), "jpeg|marime %ux%u", &w, &h) == 2) {
            layout.width = w;
            layout.height = h;
        }
    }
    // What the capture run refuses before any frame is read.
    if (layout.width == 0 || layout.height == 0 || layout.width > kLargestSide || layout.height > kLargestSide)
        return 0;
    if (uint64_t{layout.width} * layout.height > kMaxPixels) return 0;

    const std::size_t out_bytes = std::size_t{layout.width} * layout.height * 4;
    std::vector<uint8_t> bgra(out_bytes, 0x5a);
    std::vector<uint8_t> scratch;
    const bool drawn = frame_into_bgra(layout, frame, bgra, scratch, decoder);
    if (!drawn) {
        for (uint8_t b : bgra) fuzz::require(b == 0x5a, "a frame that cannot be read leaves the picture as it was");
        return 0;
    }
    fuzz::require(bgra.size() == out_bytes, "the picture keeps its size");
    if (layout.pixels != PixelLayout::Bgra)
        for (std::size_t i = 3; i < out_bytes; i += 4) fuzz::require(bgra[i] == 255, "every pixel is opaque");
    if (layout.pixels == PixelLayout::Jpeg) return 0;

    const std::size_t row = std::size_t{layout.width} * pixel_bytes(layout.pixels);
    const std::size_t step = layout.stride > 0 ? static_cast<std::size_t>(layout.stride) : row;
    fuzz::require(step >= row && (layout.height - 1) * step + row <= frame.size(), "only a whole frame is drawn");
    for (uint32_t r = 0; r < layout.height; ++r) {
        const uint8_t* src = frame.data() + (layout.stride < 0 ? layout.height - 1 - r : r) * step;
        const uint8_t* dst = bgra.data() + std::size_t{r} * layout.width * 4;
        for (uint32_t x = 0; x < layout.width; ++x, dst += 4, src += pixel_bytes(layout.pixels)) {
            const bool rgb = layout.pixels == PixelLayout::Rgb24;
            fuzz::require(dst[0] == src[rgb ? 2 : 0] && dst[1] == src[1] && dst[2] == src[rgb ? 0 : 2],
                          "each pixel keeps its colour");
            if (layout.pixels == PixelLayout::Bgra) fuzz::require(dst[3] == src[3], "BGRA is copied as it is");
        }
    }
    return 0;
}
