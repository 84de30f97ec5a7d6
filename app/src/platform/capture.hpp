// The webcam: what Kroa needs of the system's video capture. A backend lists the capture
// devices and opens one; the capture run here, the same for every backend, picks the size
// nearest 640 pixels wide, turns every frame into BGRA and decides when a run ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kroa {

class JpegDecoder;

struct VideoDevice {
    std::string name;  // what the user sees and chooses by
    std::string id;    // what the backend opens it by
};

// One picture size a camera offers by itself, in the order it lists them.
struct NativeFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t code = 0;  // the backend's own name of the pixel format

    bool operator==(const NativeFormat&) const = default;
};

// How a started device lays out its frames.
enum class PixelLayout { Bgra, Bgr24, Rgb24, Jpeg };

struct FrameLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelLayout pixels = PixelLayout::Bgra;
    // Bytes from the start of one row to the next: 0 for rows packed one after the other,
    // below 0 for packed rows stored bottom row first. Unused for JPEG.
    int64_t stride = 0;
};

// One open device. Destroying it stops the stream and closes the device.
class CaptureSession {
public:
    virtual ~CaptureSession() = default;
    // The picture sizes the device offers by itself, in its own order.
    virtual std::vector<NativeFormat> native_formats() = 0;
    // Starts frames of the wanted native size (nothing: the device's current one) in a
    // layout the capture run can read. Errors carry the camera's code words.
    virtual Result<FrameLayout> start(const std::optional<NativeFormat>& wanted) = 0;
    // Waits a short while for the next frame: its bytes, valid until the next read, or
    // nothing when none came. An error ends the run.
    virtual Result<std::optional<std::span<const uint8_t>>> read() = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // The video capture devices in the system's order (possibly none).
    virtual Result<std::vector<VideoDevice>> devices() = 0;
    // Opens one for capture. Errors carry the camera's code words.
    virtual Result<std::unique_ptr<CaptureSession>> open(const VideoDevice& device) = 0;
};

// Takes a frame that was read: width, height and width × height × 4 bytes of BGRA, rows top
// to bottom.
using FrameCallback = std::function<void(uint32_t width, uint32_t height, std::span<const uint8_t> bgra)>;

// How many reads in a row may come back without a frame (nothing, or bytes that cannot be
// read) before the run gives up.
inline constexpr int kMaxEmptyReads = 200;

// The native format whose width is nearest 640 (a width below 320 counts 10,000 more); the
// first listed wins a tie, a zero width is never taken. Nothing when none can be taken.
std::optional<std::size_t> choose_native_format(std::span<const NativeFormat> formats);

// One camera run on the calling thread: the device named `name` (byte for byte; the first
// device when the name is empty or not found), frames handed to `on_frame` while
// `keep_going` says so. Only frames that were read whole reach `on_frame`; one that cannot
// be read (too few bytes, a bad stride, a JPEG that does not decode) counts as a read
// without a frame. Returns success when `keep_going` said no, or the error that ended the
// run: "lipsa|" (no device), "ocupata|…", "format|…", "citire|…", "oprita|",
// "fara_imagine|" (201 reads in a row without a frame) or the backend's own text.
Status capture_camera(CaptureBackend& backend, const std::string& name, const std::function<bool()>& keep_going,
                      const FrameCallback& on_frame);

// The devices' names in order, duplicates kept; empty when they cannot be listed.
std::vector<std::string> list_cameras(CaptureBackend& backend);

// Turns one frame of the layout into `bgra` (width × height × 4 bytes, already that size).
// False, with `bgra` left as it was, when the bytes are too few for the layout or do not
// decode whole (see JpegDecoder::decode). JPEG pictures are drawn into `scratch` first,
// which trades places with `bgra` only once the picture counts.
bool frame_into_bgra(const FrameLayout& layout, std::span<const uint8_t> bytes, std::vector<uint8_t>& bgra,
                     std::vector<uint8_t>& scratch, JpegDecoder& decoder);

// The program's capture: V4L2, or, only when the test setting KROA_TEST_CAMERA is
// "miscare", the drawn test camera of the end-to-end tests.
std::shared_ptr<CaptureBackend> system_capture_backend();

}  // namespace kroa
