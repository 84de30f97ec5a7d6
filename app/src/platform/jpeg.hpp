// JPEG through libjpeg-turbo: the camera's pictures for the page (TurboJPEG), and the frames
// of cameras that send Motion-JPEG (libjpeg's own interface, which tells each warning apart).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"

namespace kroa {

// Bytes of one pixel in the pictures handed to the encoder.
enum class JpegPixels { Rgb, Bgrx };

// Encodes width × height pixels (rows packed, top to bottom) at `quality` with the library's
// usual 4:2:0 chroma. Error: the library's text.
Result<std::string> encode_jpeg(uint32_t width, uint32_t height, std::span<const uint8_t> pixels, JpegPixels kind,
                                int quality);

// Decodes JPEG pictures into BGRA (alpha 255), reusing one decoder for a whole camera run.
class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Fills `bgra` (width × height × 4 bytes, rows packed) from a JPEG of exactly that size.
    // It counts only when every row was read and the library warned of nothing that loses
    // picture data: junk before a marker (cameras pad their frames), an unknown JFIF
    // revision or Adobe transform, or a bad ICC marker are all it may say. A frame cut short
    // (which the library would fill with grey), a corrupt scan or any other warning refuses
    // it. Error: "jpeg|<the library's message>", or "jpeg|marime WxH" for a picture of
    // another size; `bgra` may then hold a partly drawn picture. Nothing of one frame is
    // carried to the next.
    Status decode(std::span<const uint8_t> jpeg, uint32_t width, uint32_t height, std::span<uint8_t> bgra);

private:
    struct Library;
    std::unique_ptr<Library> library_;
};

}  // namespace kroa
