#include "platform/jpeg.hpp"

#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>

#include <limits>
#include <vector>

namespace kroa {

// libjpeg's error manager with the way back to the decode that called it: the library must
// never return from a fatal error, so it jumps.
struct JpegErrors {
    jpeg_error_mgr mgr;  // first: the library's pointer to it points at the whole
    std::jmp_buf back;
    char text[JMSG_LENGTH_MAX];
};

namespace {

std::string library_text(tjhandle h) {
    const char* text = tjGetErrorStr2(h);
    return text != nullptr && *text != '\0' ? text : "jpeg";
}

bool fits_int(uint64_t v) { return v <= static_cast<uint64_t>(std::numeric_limits<int>::max()); }

JpegErrors& errors_of(j_common_ptr c) { return *reinterpret_cast<JpegErrors*>(c->err); }

[[noreturn]] void give_up(j_common_ptr c) {
    JpegErrors& e = errors_of(c);
    (*c->err->format_message)(c, e.text);
    std::longjmp(e.back, 1);
}

// Warnings after which every pixel is still the camera's.
bool harmless(int code) {
    switch (code) {
        case JWRN_EXTRANEOUS_DATA:  // junk after the scan or between segments: USB cameras pad frames
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:  // taken for YCbCr, as a camera's frame is
        case JWRN_BOGUS_ICC: return true;
        default: return false;
    }
}

// Level -1 is a warning, the others are trace messages. Lost picture data refuses the frame
// at once: drawing the rest would be work thrown away.
void on_message(j_common_ptr c, int level) {
    if (level == -1 && !harmless(c->err->msg_code)) give_up(c);
}

bool create(jpeg_decompress_struct& d, JpegErrors& e) {
    d.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = give_up;
    e.mgr.emit_message = on_message;
    if (setjmp(e.back) != 0) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    return true;
}

enum class Outcome { Drawn, Failed, OtherSize, RowsMissing };

struct Read {
    Outcome outcome;
    JDIMENSION width = 0, height = 0;  // the picture's own size, for OtherSize
};

// One frame through the library; `rows` points at each of the picture's rows. Nothing
// here has a destructor for a jump back to skip.
Read read_frame(jpeg_decompress_struct& d, JpegErrors& e, std::span<const uint8_t> jpeg, uint32_t width, uint32_t height,
                JSAMPROW* rows) {
    if (setjmp(e.back) != 0) {
        jpeg_abort_decompress(&d);
        return {Outcome::Failed};
    }
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    if (d.image_width != width || d.image_height != height) {
        const Read other{Outcome::OtherSize, d.image_width, d.image_height};
        jpeg_abort_decompress(&d);
        return other;
    }
    // The defaults (accurate DCT, smooth chroma upsampling) draw what tjDecompress2 draws.
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height)
        if (jpeg_read_scanlines(&d, rows + d.output_scanline, d.output_height - d.output_scanline) == 0) break;
    if (d.output_scanline < d.output_height) {
        jpeg_abort_decompress(&d);
        return {Outcome::RowsMissing};
    }
    jpeg_finish_decompress(&d);
    return {Outcome::Drawn};
}

}  // namespace

struct JpegDecoder::Library {
    jpeg_decompress_struct decompress{};
    JpegErrors errors{};
    std::vector<JSAMPROW> rows;
};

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

JpegDecoder::JpegDecoder() : library_(std::make_unique<Library>()) {
    if (!create(library_->decompress, library_->errors)) library_.reset();
}

JpegDecoder::~JpegDecoder() {
    if (library_) jpeg_destroy_decompress(&library_->decompress);
}

Status JpegDecoder::decode(std::span<const uint8_t> jpeg, uint32_t width, uint32_t height, std::span<uint8_t> bgra) {
    if (!library_) return err("jpeg|decoder");
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION || bgra.size() < uint64_t{width} * height * 4)
        return err("jpeg|marime");
    Library& l = *library_;
    l.rows.resize(height);
    for (uint32_t r = 0; r < height; ++r) l.rows[r] = bgra.data() + std::size_t{r} * width * 4;
    const Read read = read_frame(l.decompress, l.errors, jpeg, width, height, l.rows.data());
    switch (read.outcome) {
        case Outcome::Drawn: return ok_status();
        case Outcome::Failed: return err(std::string("jpeg|") + l.errors.text);
        case Outcome::OtherSize:
            return err("jpeg|marime " + std::to_string(read.width) + "x" + std::to_string(read.height));
        case Outcome::RowsMissing: break;
    }
    // Only a source that suspends stops early, and memory never does.
    return err("jpeg|randuri lipsa");
}

}  // namespace kroa
