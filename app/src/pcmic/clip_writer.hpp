// The PC microphone's files: each clip grows behind a zero header in the staging folder,
// gets its WAV header when it ends and is moved into the day folder of its start; every
// minute of listening adds a row to the day's niveluri_PC.csv.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "pcmic/detector.hpp"

namespace kroa {

// Header of a mono 16-bit PCM WAV file holding `data_bytes` of samples.
std::array<uint8_t, 44> wav_header(uint64_t data_bytes, uint32_t rate);

class PcClipWriter final : public ClipSink {
public:
    // Called with the error text ("scriere|...") after each failed file operation, and
    // with nothing after each clip that was filed.
    using Report = std::function<void(const std::optional<std::string>& error)>;

    PcClipWriter(std::filesystem::path inbox, uint32_t rate, const Clock& clock, Report report = {});
    ~PcClipWriter() override;
    PcClipWriter(const PcClipWriter&) = delete;
    PcClipWriter& operator=(const PcClipWriter&) = delete;

    const std::filesystem::path& inbox() const { return inbox_; }
    void set_inbox(std::filesystem::path inbox) { inbox_ = std::move(inbox); }
    bool has_clip() const { return clip_.has_value(); }

    void open_pc_clip(int64_t start_ms, std::span<const int16_t> preroll) override;
    void write_pc_clip_samples(std::span<const int16_t> samples) override;
    void finish_pc_clip(int64_t start_ms, uint32_t peak) override;
    void write_level_row(int64_t minute_start_ms, uint32_t average, uint32_t maximum, uint32_t loud) override;

private:
    struct OpenClip {
        int fd = -1;
        uint64_t data_bytes = 0;
        uint32_t rate = 0;
        std::filesystem::path path;
    };

    bool write_samples(OpenClip& clip, std::span<const int16_t> samples);
    void drop_clip();
    void failed(const std::string& text);
    // The day folder of a wall instant, made when missing (its failure is kept in `error`).
    std::filesystem::path day_folder(int64_t ms, std::tm* local_out, std::string* error);

    std::filesystem::path inbox_;
    uint32_t rate_;
    const Clock& clock_;
    Report report_;
    std::optional<OpenClip> clip_;
};

}  // namespace kroa
