// Guard mode's recorder: every camera frame passes through guard_step, which measures motion,
// keeps a short pre-roll and records an MP4 clip while the picture moves; finish_clip files
// the clip in the day folder of its start under its clip name.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "guard/motion.hpp"
#include "video/clip_writer.hpp"

namespace kroa {

inline constexpr int64_t kGuardFrameGapMs = 180;       // frames closer than this are skipped
inline constexpr uint32_t kGuardFrameWidth = 640;      // frames are reduced to at most this
inline constexpr uint32_t kGuardThumbWidth = 80;       // motion is measured at most this wide
inline constexpr std::size_t kGuardPrerollFrames = 15;
inline constexpr uint32_t kGuardClipFps = 5;
inline constexpr int64_t kGuardQuietEndMs = 10'000;    // a clip ends after this without motion
inline constexpr int64_t kGuardLongestClipMs = 120'000;
inline constexpr int64_t kGuardOpenRetryMs = 10'000;   // after a clip could not be opened

struct OpenClip {
    ClipWriter writer;
    std::filesystem::path partial;  // "cam-<start ms>.mp4" in the staging folder
};

// When a frame came: the wall clock names clips and days, the monotonic clock spaces frames
// and times clips, so a clock set back or forward changes neither.
struct FrameTime {
    int64_t wall_ms = 0;  // ms since 1970
    int64_t mono_ms = 0;  // Clock::mono_ms
};

struct PrerollFrame {
    FrameTime at;
    std::vector<uint8_t> bgra;
};

// One per program, behind the camera's recorder lock.
struct ClipRecorder {
    std::optional<OpenClip> clip;
    int64_t start_ms = 0;        // the clip's first frame, wall clock (its name and day)
    int64_t start_mono_ms = 0;   // the same frame, monotonic
    int64_t last_frame_ms = 0;   // the last frame given to the writer, monotonic
    int64_t last_motion_ms = 0;  // the last motion seen during the clip, monotonic
    float peak = 0;              // the clip's highest motion, percent
    MotionDetector detector;
    std::deque<PrerollFrame> preroll;  // oldest first
    std::string error;                 // the last clip error; empty when there is none
    uint32_t width = 0;                // size of the reduced frames in use
    uint32_t height = 0;
    int64_t last_processed_ms = 0;  // monotonic
    int64_t open_again_at = 0;      // monotonic; no clip opens before it (after a failed opening)
    uint32_t over_count = 0;  // consecutive processed frames at or above the threshold
    float motion = 0;         // percent, of the last processed frame
};

// One camera frame (BGRA, `at` its arrival) for the recorder. Frames less than 180 ms after
// the last processed one are skipped, and so is a frame shorter than width × height × 4
// bytes. Two processed frames in a row at or above `threshold` percent open a clip that
// starts with the pre-roll; it ends after 10 s without motion, after 120 s, on a failed write
// or on a new frame size. Failures go to the recorder's `error`; after a clip could not be
// opened (its file is removed) or a write failed (a full disk) the next try waits 10 s.
void guard_step(ClipRecorder& recorder, uint32_t width, uint32_t height, std::span<const uint8_t> bgra,
                FrameTime at, const std::filesystem::path& inbox, float threshold, const Clock& clock);

// Completes the open clip, if any, and moves it into the day folder of its start under its
// clip name (a free " (k)" when taken; nothing is ever replaced). A failure goes to the
// recorder's `error`. A clip that cannot be completed (a full disk) is filed with what is
// whole on disk, and one whose copy with the index in front does not fit is filed as it
// stands ("fara_index|…"); only a file without one whole frame is deleted. A clip that cannot
// be moved stays in the staging folder, and its error is the move's.
void finish_clip(ClipRecorder& recorder, const std::filesystem::path& inbox, const Clock& clock);

// finish_clip under the recorder lock, for a thread other than the camera's (quitting,
// installing an update). `inbox` is asked for after the lock is taken.
void finish_clip_now(Guarded<ClipRecorder>& recorder, const std::function<std::filesystem::path()>& inbox,
                     const Clock& clock);

// Files the clips a crash left in the staging folder, before guard mode starts: each
// "cam-<start ms>.mp4" with at least one whole fragment goes to the day folder of its start
// under the clip name of its start and real length (peak 0: it is not known), with its index
// in front when the copy fits, else as it stands; one without is removed. Result: one error
// for each clip that had one, "cam-<start ms>.mp4: " and why it stayed behind ("video|…"),
// or for one that was filed the failure met on the way ("fara_index|…" when it went without
// its index in front).
std::vector<std::string> file_cut_clips(const std::filesystem::path& inbox, const Clock& clock);

// "HH-MM-SS_Camera_<length>s_m<peak>.mp4" for a clip that started at `start` (local time).
std::string clip_file_name(const std::tm& start, uint32_t length_s, uint32_t peak);

// Whole seconds from the first to the last frame, at least 1.
uint32_t clip_length_s(int64_t start_ms, int64_t last_frame_ms);

// The peak rounded half away from zero; negative or undefined gives 0, too large the maximum.
uint32_t clip_peak(float peak);

}  // namespace kroa
