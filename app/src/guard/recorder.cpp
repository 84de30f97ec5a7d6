#include "guard/recorder.hpp"

#include <cmath>
#include <cstdio>

#include "store/filing.hpp"

namespace kroa {

namespace fs = std::filesystem;

namespace {

void open_clip(ClipRecorder& rec, const fs::path& inbox, int64_t now) {
    const int64_t start = rec.preroll.front().ms;
    const fs::path staging = inbox / kStagingFolder;
    std::error_code ignored;  // a missing folder makes the opening below fail and say why
    fs::create_directories(staging, ignored);
    const fs::path partial = staging / ("cam-" + std::to_string(start) + ".mp4");
    auto writer = open_clip_writer(partial.string(), rec.width, rec.height, kGuardClipFps);
    if (!writer) {
        rec.error = writer.error();
        rec.preroll.clear();
        return;
    }
    // A pre-roll frame that cannot be written ends the pre-roll; the clip goes on, and the
    // failure stays visible instead of being cleared by the opening.
    std::string preroll_error;
    for (const PrerollFrame& f : rec.preroll) {
        Status s = write_clip_frame(*writer, f.ms - start, f.bgra);
        if (!s) {
            preroll_error = s.error();
            break;
        }
    }
    rec.preroll.clear();
    rec.clip = OpenClip{std::move(*writer), partial};
    rec.start_ms = start;
    rec.last_frame_ms = now;
    rec.last_motion_ms = now;
    rec.peak = rec.motion;
    rec.error = std::move(preroll_error);
}

}  // namespace

std::string clip_file_name(const std::tm& start, uint32_t length_s, uint32_t peak) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d_Camera_%us_m%u.mp4", start.tm_hour, start.tm_min, start.tm_sec,
                  length_s, peak);
    return buf;
}

uint32_t clip_length_s(int64_t start_ms, int64_t last_frame_ms) {
    const int64_t s = (last_frame_ms - start_ms) / 1000;
    if (s < 2) return 1;
    return s > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(s);
}

uint32_t clip_peak(float peak) {
    if (!(peak >= 0.0f)) return 0;  // negative or NaN
    const double r = std::round(static_cast<double>(peak));
    return r > 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(r);
}

void finish_clip(ClipRecorder& rec, const fs::path& inbox, const Clock& clock) {
    if (!rec.clip) return;
    OpenClip clip = std::move(*rec.clip);
    rec.clip.reset();
    if (Status s = finish_clip_writer(clip.writer); !s) {
        rec.error = s.error();
        std::error_code ignored;
        fs::remove(clip.partial, ignored);
        return;
    }
    const std::tm start = clock.local(rec.start_ms);
    const std::string day = day_folder_name(start);
    // A day folder that cannot be made shows as the move's failure.
    auto folder = make_day_folder(inbox, day);
    const fs::path target_folder = folder ? *folder : inbox / day;
    const std::string name =
        clip_file_name(start, clip_length_s(rec.start_ms, rec.last_frame_ms), clip_peak(rec.peak));
    auto moved = move_no_replace_numbered(clip.partial, target_folder, name);
    if (!moved) rec.error = "video|" + moved.error();
}

void finish_clip_now(Guarded<ClipRecorder>& recorder, const std::function<fs::path()>& inbox, const Clock& clock) {
    auto rec = recorder.lock();
    finish_clip(*rec, inbox(), clock);
}

void guard_step(ClipRecorder& rec, uint32_t width, uint32_t height, std::span<const uint8_t> bgra, int64_t now,
                const fs::path& inbox, float threshold, const Clock& clock) {
    if (now - rec.last_processed_ms < kGuardFrameGapMs) return;
    // The capture never hands over a short frame; should one come, it is not looked at.
    if (bgra.size() < std::size_t{width} * height * 4) return;
    rec.last_processed_ms = now;

    Picture frame = downscale_frame(width, height, bgra, kGuardFrameWidth);
    if (frame.width != rec.width || frame.height != rec.height) {
        finish_clip(rec, inbox, clock);
        rec.preroll.clear();
        rec.width = frame.width;
        rec.height = frame.height;
    }
    const Picture thumb = downscale_frame(frame.width, frame.height, frame.bgra, kGuardThumbWidth);
    const std::vector<uint8_t> grey = frame_to_grey(thumb.bgra);
    rec.motion = motion_percent(rec.detector, thumb.width, thumb.height, grey);
    rec.over_count = rec.motion >= threshold ? (rec.over_count < UINT32_MAX ? rec.over_count + 1 : UINT32_MAX) : 0;

    if (rec.clip) {
        Status written = write_clip_frame(rec.clip->writer, now - rec.start_ms, frame.bgra);
        rec.last_frame_ms = now;
        if (rec.over_count > 1) {
            rec.last_motion_ms = now;
            rec.peak = std::max(rec.peak, rec.motion);
        }
        if (!written) {
            rec.error = written.error();
            finish_clip(rec, inbox, clock);
        } else if (now - rec.last_motion_ms > kGuardQuietEndMs || now - rec.start_ms > kGuardLongestClipMs) {
            finish_clip(rec, inbox, clock);
        }
        return;
    }

    rec.preroll.push_back(PrerollFrame{now, std::move(frame.bgra)});
    while (rec.preroll.size() > kGuardPrerollFrames) rec.preroll.pop_front();
    if (rec.over_count > 1) open_clip(rec, inbox, now);
}

}  // namespace kroa
