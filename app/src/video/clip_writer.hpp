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

// How long the last frame of a finished clip is shown, in ms (each other frame shows until
// the next one).
inline constexpr int64_t kClipFrameMs = 200;
// Average bit rate of the video stream.
inline constexpr int64_t kClipBitRate = 500'000;
// The longest stretch of clip between key frames, in ms: how far a player may have to decode
// to reach a point it seeks to. A crash loses no frame written, however far apart the key
// frames are (open_clip_writer).
inline constexpr int64_t kClipKeyEveryMs = 2'000;

// BGRA to NV12 (limited-range BT.601 in integers): width × height luma bytes, then one row
// of interleaved U, V for every two rows, one pair per 2 × 2 block. Width and height must be
// even and bgra hold width × height × 4 bytes.
std::vector<uint8_t> frame_to_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> bgra);
// The same into planes the caller owns (strides in bytes).
void frame_to_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> bgra, uint8_t* y_plane,
                     std::size_t y_stride, uint8_t* uv_plane, std::size_t uv_stride);

// What finishing (or settling a clip a crash cut) left on disk.
struct ClipFinish {
    // The time of the last frame the file keeps, ms from the start; -1 when it keeps none.
    int64_t last_ms = -1;
    // Empty when all went well; else the first failure met ("video|…"): the file is cut to
    // its whole fragments and the frames counted in `last_ms` play all the same. When the
    // only failure was the copy that puts the index in front (it did not fit),
    // "fara_index|<system text>": every frame is there, in the fragmented file as it stands.
    std::string error;
};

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
    friend ClipFinish finish_clip_writer(ClipWriter&);
    ClipWriter(std::unique_ptr<ClipEncoder> encoder, uint32_t width, uint32_t height);

    std::optional<int64_t> last_time_ms_;
    std::unique_ptr<ClipEncoder> encoder_;  // empty once finished
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// Creates the file at `path` (replacing one of that name). While it is written the file is a
// fragmented MP4, each frame a fragment of its own that is handed to the system before
// write_clip_frame returns (the encoder holds no frame back), so a crash loses no frame
// written; finishing rewrites it with its index in front. For frames of width × height at a
// nominal `fps` frames a second.
// Errors: "video|marime WxH" for a zero or odd size (no file is made), else "video|" with the
// library's text (a full disk included).
Result<ClipWriter> open_clip_writer(const std::string& path, uint32_t width, uint32_t height, uint32_t fps);

// Adds one BGRA frame at `time_ms` from the clip's start. Times never go back: a frame gets
// at least 1 ms more than the one before it, and the first never less than 0. Errors:
// "video|cadru" for a frame shorter than width × height × 4 bytes (nothing changes),
// "video|inchis" after finish_clip_writer, else "video|" with the library's text.
Status write_clip_frame(ClipWriter& writer, int64_t time_ms, std::span<const uint8_t> bgra);

// Completes the file and puts its index in front; the writer and its encoder are freed
// whatever the outcome. A failure on the way (a full disk) still leaves the whole fragments
// as a playable clip (settle_clip_file). "video|inchis" when already closed (nothing on disk
// is touched then).
ClipFinish finish_clip_writer(ClipWriter& writer);

// Makes the clip at `path` as playable as it can be: cut to its whole fragments, then
// rewritten with its index in front; when that copy cannot be made the fragmented file stays
// as it is, and plays so ("fara_index|…" when it holds a frame). For a clip a crash or a
// failed write left unfinished.
ClipFinish settle_clip_file(const std::string& path);

// The bytes of `path` up to the end of its last whole fragment (or of a file finished the
// ordinary way); 0 when not even one fragment is whole or the file cannot be read.
uint64_t whole_fragments_end(const std::string& path);

// Rewrites the clip at `path` with its index in front, through "<path>.tmp" (removed on a
// failure). A damaged end is left out. Result: the time of its last frame in ms from the
// start, -1 when it holds none.
Result<int64_t> rewrite_with_index_first(const std::string& path);

}  // namespace kroa
