#include "platform/capture.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/capture_pattern.hpp"
#include "platform/capture_v4l2.hpp"
#include "platform/jpeg.hpp"

namespace kroa {

namespace {

constexpr int64_t kWantedWidth = 640;
constexpr int64_t kNarrowWidth = 320;
constexpr int64_t kNarrowPenalty = 10'000;
// A larger frame is a driver's mistake, not a webcam; its array would not fit in memory.
constexpr uint32_t kLargestSide = 16'384;

std::size_t bytes_per_pixel(PixelLayout p) {
    switch (p) {
        case PixelLayout::Bgra: return 4;
        case PixelLayout::Bgr24:
        case PixelLayout::Rgb24: return 3;
        case PixelLayout::Jpeg: return 0;
    }
    return 0;
}

// One row of `width` pixels into BGRA.
void row_into_bgra(PixelLayout p, const uint8_t* src, uint8_t* dst, uint32_t width) {
    switch (p) {
        case PixelLayout::Bgra: std::memcpy(dst, src, std::size_t{width} * 4); return;
        case PixelLayout::Bgr24:
            for (uint32_t x = 0; x < width; ++x, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 255;
            }
            return;
        case PixelLayout::Rgb24:
            for (uint32_t x = 0; x < width; ++x, src += 3, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 255;
            }
            return;
        case PixelLayout::Jpeg: return;
    }
}

}  // namespace

std::optional<std::size_t> choose_native_format(std::span<const NativeFormat> formats) {
    std::optional<std::size_t> best;
    int64_t best_score = 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const int64_t w = formats[i].width;
        if (w == 0) continue;
        const int64_t score = std::abs(w - kWantedWidth) + (w < kNarrowWidth ? kNarrowPenalty : 0);
        if (!best || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

bool frame_into_bgra(const FrameLayout& layout, std::span<const uint8_t> bytes, std::vector<uint8_t>& bgra,
                     std::vector<uint8_t>& scratch, JpegDecoder& decoder) {
    const uint32_t w = layout.width, h = layout.height;
    const std::size_t out_row = std::size_t{w} * 4;
    if (bgra.size() < out_row * h) return false;
    if (layout.pixels == PixelLayout::Jpeg) {
        scratch.resize(bgra.size());
        if (!decoder.decode(bytes, w, h, scratch)) return false;
        bgra.swap(scratch);
        return true;
    }
    const std::size_t row = std::size_t{w} * bytes_per_pixel(layout.pixels);
    if (h == 0 || bytes.size() < row * h) return false;
    // Offset of frame row r in the bytes, rows always read top of the picture first.
    std::size_t step = row;
    bool bottom_up = false;
    if (layout.stride < 0) {
        bottom_up = true;
    } else if (layout.stride > 0) {
        step = static_cast<std::size_t>(layout.stride);
        // Rows that overlap, or a last row past the end, are not a picture.
        if (step < row || step > bytes.size() || (h - 1) * step + row > bytes.size()) return false;
    }
    for (uint32_t r = 0; r < h; ++r) {
        const std::size_t from = (bottom_up ? h - 1 - r : r) * step;
        row_into_bgra(layout.pixels, bytes.data() + from, bgra.data() + r * out_row, w);
    }
    return true;
}

Status capture_camera(CaptureBackend& backend, const std::string& name, const std::function<bool()>& keep_going,
                      const FrameCallback& on_frame) {
    Result<std::vector<VideoDevice>> devices = backend.devices();
    if (!devices) return err(devices.error());
    if (devices->empty()) return err("lipsa|");
    const VideoDevice* device = &devices->front();
    if (!name.empty()) {
        for (const VideoDevice& d : *devices) {
            if (d.name == name) {
                device = &d;
                break;
            }
        }
    }
    Result<std::unique_ptr<CaptureSession>> opened = backend.open(*device);
    if (!opened) return err(opened.error());
    CaptureSession& session = **opened;

    const std::vector<NativeFormat> formats = session.native_formats();
    std::optional<NativeFormat> wanted;
    if (auto i = choose_native_format(formats)) wanted = formats[*i];
    Result<FrameLayout> started = session.start(wanted);
    if (!started) return err(started.error());
    const FrameLayout layout = *started;
    if (layout.width == 0 || layout.height == 0) return err("format|0x0");
    if (layout.width > kLargestSide || layout.height > kLargestSide)
        return err("format|" + std::to_string(layout.width) + "x" + std::to_string(layout.height));

    std::vector<uint8_t> frame(std::size_t{layout.width} * layout.height * 4, 0);
    std::vector<uint8_t> scratch;
    JpegDecoder decoder;
    int empty_reads = 0;
    while (keep_going()) {
        Result<std::optional<std::span<const uint8_t>>> read = session.read();
        if (!read) return err(read.error());
        // A frame that cannot be read is no frame: handing on the last picture again would
        // give guard mode and an open clip a stale one.
        if (!*read || !frame_into_bgra(layout, **read, frame, scratch, decoder)) {
            if (++empty_reads > kMaxEmptyReads) return err("fara_imagine|");
            continue;
        }
        on_frame(layout.width, layout.height, frame);
        empty_reads = 0;
    }
    return ok_status();
}

std::vector<std::string> list_cameras(CaptureBackend& backend) {
    std::vector<std::string> names;
    Result<std::vector<VideoDevice>> devices = backend.devices();
    if (!devices) return names;
    for (VideoDevice& d : *devices) names.push_back(std::move(d.name));
    return names;
}

std::shared_ptr<CaptureBackend> system_capture_backend() {
    // Test-only: the end-to-end tests have no webcam and draw their own pictures.
    const char* test_camera = std::getenv("KROA_TEST_CAMERA");
    if (test_camera != nullptr && std::string_view(test_camera) == "miscare") return drawn_test_camera();
    return v4l2_capture(libv4l2_device());
}

}  // namespace kroa
