// Guard mode's video clips: BGRA frames become H.264 in an MP4 file (libavformat, libavcodec
// with libx264). Each frame keeps the time its caller gives it, so the video shows the real
// spacing of frames that arrive 180 ms or more apart.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kroa {

// How long every frame is shown in the file, in ms.
inline constexpr int64_t kClipFrameMs = 200;
// Average bit rate of the video stream.
inline constexpr int64_t kClipBitRate = 500'000;
// The longest stretch of clip between key frames, in ms: what a crash can lose.
inline constexpr int64_t kClipKeyEveryMs = 2'000;

// BGRA to NV12 (limited-range BT.601 in integers): width × height luma bytes, then one row
// of interleaved U, V for every two rows, one pair per 2 × 2 block. Width and height must be
// even and bgra hold width × height × 4 bytes.
std::vector<uint8_t> frame_to_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> bgra);
// The same into planes the caller owns (strides in bytes).
void frame_to_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> bgra, uint8_t* y_plane,
                     std::size_t y_stride, uint8_t* uv_plane, std::size_t uv_stride);

struct ClipEncoder;

// One MP4 file being written.
class ClipWriter {
public:
    ClipWriter(ClipWriter&&) noexcept;
    ClipWriter& operator=(ClipWriter&&) noexcept;
    // Without finish_clip_writer the file is left incomplete.
    ~ClipWriter();

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    std::optional<int64_t> last_time_ms() const { return last_time_ms_; }

private:
    friend Result<ClipWriter> open_clip_writer(const std::string&, uint32_t, uint32_t, uint32_t);
    friend Status write_clip_frame(ClipWriter&, int64_t, std::span<const uint8_t>);
    friend Status finish_clip_writer(ClipWriter&);
    ClipWriter(std::unique_ptr<ClipEncoder> encoder, uint32_t width, uint32_t height);

    std::optional<int64_t> last_time_ms_;
    std::unique_ptr<ClipEncoder> encoder_;  // empty once finished
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// Creates the file at `path` (replacing one of that name). While it is written the file is a
// fragmented MP4 whose fragments on disk play after a crash; finishing rewrites it with its
// index in front. For frames of width × height at a nominal `fps` frames a second. Errors: "video|marime WxH" for a zero or odd size (no file
// is made), else "video|" with the library's text (a full disk included).
Result<ClipWriter> open_clip_writer(const std::string& path, uint32_t width, uint32_t height, uint32_t fps);

// Adds one BGRA frame at `time_ms` from the clip's start. Times never go back: a frame gets
// at least 1 ms more than the one before it, and the first never less than 0. Errors:
// "video|cadru" for a frame shorter than width × height × 4 bytes (nothing changes),
// "video|inchis" after finish_clip_writer, else "video|" with the library's text.
Status write_clip_frame(ClipWriter& writer, int64_t time_ms, std::span<const uint8_t> bgra);

// Encodes what is still queued and completes the file; the writer and its encoder are freed
// afterwards whatever the outcome. Errors: "video|inchis" when already closed, else "video|"
// with the library's or the system's text (the file is then incomplete).
Status finish_clip_writer(ClipWriter& writer);

// The bytes of `path` up to the end of its last whole fragment (or of a file finished the
// ordinary way); 0 when not even one fragment is whole or the file cannot be read.
uint64_t whole_fragments_end(const std::string& path);

// Rewrites the clip at `path` with its index in front, through "<path>.tmp" (removed on a
// failure). A damaged end is left out. Result: the time of its last frame in ms from the
// start, -1 when it holds none.
Result<int64_t> rewrite_with_index_first(const std::string& path);

}  // namespace kroa
