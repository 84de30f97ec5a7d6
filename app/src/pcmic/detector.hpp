// Judges the PC microphone's 100 ms blocks: per-minute level aggregates, and clips that
// start up to 3 s before the sound crossed the threshold. Knows nothing of files; its
// decisions go to a ClipSink.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kroa {

class ClipSink {
public:
    virtual ~ClipSink() = default;
    virtual void open_pc_clip(int64_t start_ms, std::span<const int16_t> preroll) = 0;
    virtual void write_pc_clip_samples(std::span<const int16_t> samples) = 0;
    virtual void finish_pc_clip(int64_t start_ms, uint32_t peak) = 0;
    virtual void write_level_row(int64_t minute_start_ms, uint32_t average, uint32_t maximum,
                                 uint32_t loud_blocks) = 0;
};

// Quiet blocks in a row that end a clip, and the longest clip, in blocks of 100 ms.
inline constexpr uint32_t kClipQuietEnd = 60;
inline constexpr uint32_t kClipMaxBlocks = 1200;

struct NoiseDetector {
    // `rate` is the device's samples per second; a block is rate / 10 samples.
    NoiseDetector(uint32_t rate, uint32_t threshold);

    std::vector<int16_t> preroll;  // ring of 3 s
    uint32_t preroll_pos = 0;
    uint32_t preroll_fill = 0;
    bool recording = false;
    int64_t clip_start = 0;
    uint32_t clip_blocks = 0;
    uint32_t quiet_run = 0;
    uint32_t peak = 0;
    int64_t minute = -1;
    double minute_power = 0.0;
    uint32_t minute_blocks = 0;
    uint32_t minute_max = 0;
    uint32_t minute_loud = 0;
    uint32_t rate;
    uint32_t threshold;
    uint32_t level = 0;

    uint32_t block_samples() const { return rate / 10; }
};

// One block; `now_ms` is taken as the end of the block.
void detect_noise_block(NoiseDetector& d, std::span<const int16_t> block, int64_t now_ms, ClipSink& sink);
// Ends an open clip and writes the current minute's row.
void close_open_clip(NoiseDetector& d, ClipSink& sink);
// The valid pre-roll samples, oldest first.
std::vector<int16_t> preroll_copy(const NoiseDetector& d);

}  // namespace kroa
