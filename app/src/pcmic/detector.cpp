#include "pcmic/detector.hpp"

#include <algorithm>

#include "pcmic/sound.hpp"

namespace kroa {
namespace {

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

void flush_minute_row(NoiseDetector& d, ClipSink& sink) {
    if (d.minute >= 0 && d.minute_blocks > 0)
        sink.write_level_row(d.minute * 60000, sound_level(d.minute_power / d.minute_blocks), d.minute_max,
                             d.minute_loud);
}

void end_clip(NoiseDetector& d, ClipSink& sink) {
    d.recording = false;
    sink.finish_pc_clip(d.clip_start, d.peak);
    d.preroll_fill = 0;
}

}  // namespace

NoiseDetector::NoiseDetector(uint32_t rate_, uint32_t threshold_)
    : preroll(static_cast<std::size_t>(rate_) * 3, 0), rate(rate_), threshold(threshold_) {}

void detect_noise_block(NoiseDetector& d, std::span<const int16_t> block, int64_t t, ClipSink& sink) {
    const double power = block_power(block);
    const uint32_t level = sound_level(power);
    d.level = level;

    const int64_t m = floor_div(t, 60000);
    if (m == d.minute) {
        ++d.minute_blocks;
        d.minute_max = std::max(d.minute_max, level);
    } else {
        flush_minute_row(d, sink);
        d.minute = m;
        d.minute_power = 0.0;
        d.minute_blocks = 1;
        d.minute_max = level;
        d.minute_loud = 0;
    }
    d.minute_power += power;

    if (level < d.threshold) {
        if (d.recording) {
            sink.write_pc_clip_samples(block);
            ++d.clip_blocks;
            ++d.quiet_run;
            d.peak = std::max(d.peak, level);
            if (d.quiet_run >= kClipQuietEnd || d.clip_blocks >= kClipMaxBlocks) {
                end_clip(d, sink);
                return;  // the block that ended a clip is not pre-roll
            }
        }
    } else {
        ++d.minute_loud;
        if (d.recording) {
            sink.write_pc_clip_samples(block);
            ++d.clip_blocks;
            d.peak = std::max(d.peak, level);
            d.quiet_run = 0;
            if (d.clip_blocks >= kClipMaxBlocks) {
                end_clip(d, sink);
                return;
            }
        } else {
            const std::vector<int16_t> pre = preroll_copy(d);
            const int64_t whole_blocks = d.block_samples() ? d.preroll_fill / d.block_samples() : 0;
            d.recording = true;
            d.clip_start = t - 100 * whole_blocks - 100;
            d.clip_blocks = static_cast<uint32_t>(whole_blocks) + 1;
            d.quiet_run = 0;
            d.peak = level;
            sink.open_pc_clip(d.clip_start, pre);
            sink.write_pc_clip_samples(block);
            d.preroll_fill = 0;
        }
    }

    if (!d.recording && !d.preroll.empty()) {
        const std::size_t cap = d.preroll.size();
        for (int16_t x : block) {
            d.preroll[d.preroll_pos] = x;
            if (++d.preroll_pos == cap) d.preroll_pos = 0;
        }
        d.preroll_fill = static_cast<uint32_t>(std::min<std::size_t>(cap, d.preroll_fill + block.size()));
    }
}

void close_open_clip(NoiseDetector& d, ClipSink& sink) {
    if (d.recording) {
        d.recording = false;
        sink.finish_pc_clip(d.clip_start, d.peak);
    }
    flush_minute_row(d, sink);
    d.minute = -1;
    d.minute_power = 0.0;
    d.minute_blocks = 0;
    d.minute_max = 0;
    d.minute_loud = 0;
    d.preroll_fill = 0;
}

std::vector<int16_t> preroll_copy(const NoiseDetector& d) {
    const std::size_t cap = d.preroll.size();
    std::vector<int16_t> out;
    if (cap == 0) return out;
    out.reserve(d.preroll_fill);
    std::size_t i = (d.preroll_pos + cap - d.preroll_fill) % cap;
    for (uint32_t k = 0; k < d.preroll_fill; ++k) {
        out.push_back(d.preroll[i]);
        i = (i + 1) % cap;
    }
    return out;
}

}  // namespace kroa
