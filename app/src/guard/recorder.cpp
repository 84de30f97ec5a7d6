#include "guard/recorder.hpp"

#include <cmath>
#include <cstdio>

#include "base/os_error.hpp"
#include "store/filing.hpp"

namespace kroa {

namespace fs = std::filesystem;

namespace {

// A clip that cannot be opened leaves no file, and the next try waits, so a full disk does
// not get one empty file for every frame in motion.
void refuse_opening(ClipRecorder& rec, std::string error, int64_t now_mono) {
    rec.error = std::move(error);
    rec.preroll.clear();
    rec.open_again_at = now_mono + kGuardOpenRetryMs;
}

void open_clip(ClipRecorder& rec, const fs::path& inbox, FrameTime now) {
    const FrameTime start = rec.preroll.front().at;
    const fs::path staging = inbox / kStagingFolder;
    std::error_code made;
    fs::create_directories(staging, made);
    if (made) return refuse_opening(rec, "video|" + os_error_text(made.value()), now.mono_ms);
    const fs::path partial = staging / ("cam-" + std::to_string(start.wall_ms) + ".mp4");
    auto writer = open_clip_writer(partial.string(), rec.width, rec.height, kGuardClipFps);
    if (!writer) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return refuse_opening(rec, writer.error(), now.mono_ms);
    }
    // A pre-roll frame that cannot be written ends the pre-roll; the clip goes on, and the
    // failure stays visible instead of being cleared by the opening.
    std::string preroll_error;
    for (const PrerollFrame& f : rec.preroll) {
        Status s = write_clip_frame(*writer, f.at.mono_ms - start.mono_ms, f.bgra);
        if (!s) {
            preroll_error = s.error();
            break;
        }
    }
    rec.preroll.clear();
    rec.clip = OpenClip{std::move(*writer), partial};
    rec.start_ms = start.wall_ms;
    rec.start_mono_ms = start.mono_ms;
    rec.last_frame_ms = now.mono_ms;
    rec.last_motion_ms = now.mono_ms;
    rec.peak = rec.motion;
    rec.error = std::move(preroll_error);
}

// Moves a complete clip into the day folder of its start under its clip name.
Status file_clip(const fs::path& partial, const fs::path& inbox, int64_t start_ms, uint32_t length_s, uint32_t peak,
                 const Clock& clock) {
    const std::tm start = clock.local(start_ms);
    const std::string day = day_folder_name(start);
    // A day folder that cannot be made shows as the move's failure.
    auto folder = make_day_folder(inbox, day);
    const fs::path target_folder = folder ? *folder : inbox / day;
    auto moved = move_no_replace_numbered(partial, target_folder, clip_file_name(start, length_s, peak));
    if (!moved) return err("video|" + moved.error());
    return ok_status();
}

// The start in ms of a staging file named "cam-<ms>.mp4"; nothing for any other name.
std::optional<int64_t> cut_clip_start(const std::string& name) {
    constexpr std::string_view prefix = "cam-", suffix = ".mp4";
    if (name.size() <= prefix.size() + suffix.size() || name.size() > prefix.size() + suffix.size() + 19 ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    int64_t ms = 0;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        if (ms > (INT64_MAX - 9) / 10) return std::nullopt;
        ms = ms * 10 + (name[i] - '0');
    }
    return ms;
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
    const ClipFinish done = finish_clip_writer(clip.writer);
    if (!done.error.empty()) rec.error = done.error;
    if (done.last_ms < 0) {
        // Not one frame reached the disk whole: nothing to keep.
        std::error_code ignored;
        fs::remove(clip.partial, ignored);
        return;
    }
    // A clip cut short counts to the last frame it kept.
    const uint32_t length = done.error.empty() ? clip_length_s(rec.start_mono_ms, rec.last_frame_ms)
                                               : clip_length_s(0, done.last_ms);
    Status filed = file_clip(clip.partial, inbox, rec.start_ms, length, clip_peak(rec.peak), clock);
    if (!filed) rec.error = filed.error();
}

std::vector<std::string> file_cut_clips(const fs::path& inbox, const Clock& clock) {
    std::vector<std::string> errors;
    std::error_code ec;
    std::vector<std::pair<fs::path, int64_t>> cut;
    for (const auto& e : fs::directory_iterator(inbox / kStagingFolder, ec)) {
        const std::string name = e.path().filename().string();
        // A rewrite the crash interrupted is only a copy.
        if (name.starts_with("cam-") && name.ends_with(".mp4.tmp")) {
            std::error_code ignored;
            fs::remove(e.path(), ignored);
        } else if (auto start = cut_clip_start(name)) {
            cut.emplace_back(e.path(), *start);
        }
    }
    for (const auto& [path, start_ms] : cut) {
        const std::string name = path.filename().string() + ": ";
        const ClipFinish settled = settle_clip_file(path.string());
        if (settled.last_ms < 0) {
            // One without a whole fragment holds nothing to play.
            if (settled.error.empty()) {
                std::error_code ignored;
                fs::remove(path, ignored);
            } else {
                errors.push_back(name + settled.error);
            }
            continue;
        }
        // One error for each clip: why it stayed behind, else what went wrong on the way to
        // filing it (it plays all the same, and the page still hears why).
        Status filed = file_clip(path, inbox, start_ms, clip_length_s(0, settled.last_ms), 0, clock);
        if (!filed) errors.push_back(name + filed.error());
        else if (!settled.error.empty()) errors.push_back(name + settled.error);
    }
    return errors;
}

void finish_clip_now(Guarded<ClipRecorder>& recorder, const std::function<fs::path()>& inbox, const Clock& clock) {
    auto rec = recorder.lock();
    finish_clip(*rec, inbox(), clock);
}

void guard_step(ClipRecorder& rec, uint32_t width, uint32_t height, std::span<const uint8_t> bgra, FrameTime at,
                const fs::path& inbox, float threshold, const Clock& clock) {
    const int64_t now = at.mono_ms;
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
        Status written = write_clip_frame(rec.clip->writer, now - rec.start_mono_ms, frame.bgra);
        rec.last_frame_ms = now;
        if (rec.over_count > 1) {
            rec.last_motion_ms = now;
            rec.peak = std::max(rec.peak, rec.motion);
        }
        if (!written) {
            // A full disk: the clip ends at what is whole on disk, and the next one waits as
            // after a failed opening rather than failing again at the next frame.
            finish_clip(rec, inbox, clock);
            rec.error = written.error();
            rec.open_again_at = now + kGuardOpenRetryMs;
        } else if (now - rec.last_motion_ms > kGuardQuietEndMs || now - rec.start_mono_ms > kGuardLongestClipMs) {
            finish_clip(rec, inbox, clock);
        }
        return;
    }

    rec.preroll.push_back(PrerollFrame{at, std::move(frame.bgra)});
    while (rec.preroll.size() > kGuardPrerollFrames) rec.preroll.pop_front();
    if (rec.over_count > 1 && now - rec.open_again_at >= 0) open_clip(rec, inbox, at);
}

}  // namespace kroa
