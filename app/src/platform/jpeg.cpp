#include "platform/jpeg.hpp"

#include <turbojpeg.h>

#include <limits>

namespace kroa {

namespace {

std::string library_text(tjhandle h) {
    const char* text = tjGetErrorStr2(h);
    return text != nullptr && *text != '\0' ? text : "jpeg";
}

bool fits_int(uint64_t v) { return v <= static_cast<uint64_t>(std::numeric_limits<int>::max()); }

}  // namespace

Result<std::string> encode_jpeg(uint32_t width, uint32_t height, std::span<const uint8_t> pixels, JpegPixels kind,
                                int quality) {
    const int bpp = kind == JpegPixels::Rgb ? 3 : 4;
    const uint64_t pitch = uint64_t{width} * static_cast<uint64_t>(bpp);
    if (width == 0 || height == 0 || !fits_int(pitch) || !fits_int(height) || pixels.size() < pitch * height)
        return err("jpeg|marime " + std::to_string(width) + "x" + std::to_string(height));
    tjhandle h = tjInitCompress();
    if (h == nullptr) return err(std::string("jpeg|") + tjGetErrorStr2(nullptr));
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    const int rc = tjCompress2(h, pixels.data(), static_cast<int>(width), static_cast<int>(pitch),
                               static_cast<int>(height), kind == JpegPixels::Rgb ? TJPF_RGB : TJPF_BGRX, &out,
                               &out_size, TJSAMP_420, quality, 0);
    Result<std::string> result = rc == 0 ? Result<std::string>(std::string(reinterpret_cast<char*>(out), out_size))
                                         : Result<std::string>(err("jpeg|" + library_text(h)));
    tjFree(out);
    tjDestroy(h);
    return result;
}

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_ != nullptr) tjDestroy(handle_);
}

Status JpegDecoder::decode(std::span<const uint8_t> jpeg, uint32_t width, uint32_t height, std::span<uint8_t> bgra) {
    if (handle_ == nullptr) return err("jpeg|decoder");
    if (!fits_int(jpeg.size()) || !fits_int(uint64_t{width} * 4) || bgra.size() < uint64_t{width} * height * 4)
        return err("jpeg|marime");
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &subsamp,
                            &colorspace) != 0)
        return err("jpeg|" + library_text(handle_));
    if (static_cast<uint32_t>(w) != width || static_cast<uint32_t>(h) != height)
        return err("jpeg|marime " + std::to_string(w) + "x" + std::to_string(h));
    if (tjDecompress2(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()), bgra.data(), w, w * 4, h,
                      TJPF_BGRA, 0) != 0 &&
        tjGetErrorCode(handle_) != TJERR_WARNING)
        return err("jpeg|" + library_text(handle_));
    return ok_status();
}

}  // namespace kroa
