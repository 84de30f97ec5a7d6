#include "pcmic/clip_writer.hpp"

#include "base/os_error.hpp"
#include "store/filing.hpp"
#include "store/levels.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace kroa {
namespace {

namespace fs = std::filesystem;

// Writes everything; interrupted writes are repeated. 0 on success, else an errno value
// (EIO standing for a write that accepted nothing).
int write_all(int fd, const void* data, std::size_t n, off_t at = -1) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t w = at >= 0 ? ::pwrite(fd, p, n, at) : ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
        if (at >= 0) at += w;
    }
    return 0;
}

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string format_tm(const std::tm& t, const char* fmt) {
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, fmt, &t);
    return std::string(buf, n);
}

}  // namespace

std::array<uint8_t, 44> wav_header(uint64_t data_bytes, uint32_t rate) {
    std::array<uint8_t, 44> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put_u32(&h[4], static_cast<uint32_t>(data_bytes + 36));
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put_u32(&h[16], 16);
    put_u16(&h[20], 1);
    put_u16(&h[22], 1);
    put_u32(&h[24], rate);
    put_u32(&h[28], rate * 2);
    put_u16(&h[32], 2);
    put_u16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], static_cast<uint32_t>(data_bytes));
    return h;
}

PcClipWriter::PcClipWriter(fs::path inbox, uint32_t rate, const Clock& clock, Report report)
    : inbox_(std::move(inbox)), rate_(rate), clock_(clock), report_(std::move(report)) {}

PcClipWriter::~PcClipWriter() { drop_clip(); }

void PcClipWriter::failed(const std::string& text) {
    if (report_) report_("scriere|" + text);
}

void PcClipWriter::drop_clip() {
    if (clip_) ::close(clip_->fd);
    clip_.reset();
}

bool PcClipWriter::write_samples(OpenClip& clip, std::span<const int16_t> samples) {
    int e;
    if constexpr (std::endian::native == std::endian::little) {
        e = write_all(clip.fd, samples.data(), samples.size_bytes());
    } else {
        std::vector<uint8_t> bytes(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) put_u16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
        e = write_all(clip.fd, bytes.data(), bytes.size());
    }
    if (e != 0) {
        failed(os_error_text(e));
        return false;
    }
    clip.data_bytes += samples.size_bytes();
    return true;
}

void PcClipWriter::open_pc_clip(int64_t start_ms, std::span<const int16_t> preroll) {
    const fs::path staging = inbox_ / kStagingFolder;
    std::error_code folder_err;
    fs::create_directories(staging, folder_err);
    const fs::path path = staging / ("pc-" + std::to_string(start_ms) + ".wav.part");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        failed(os_error_text(folder_err ? folder_err.value() : errno));
        return;
    }
    const std::array<uint8_t, 44> zero{};
    if (int e = write_all(fd, zero.data(), zero.size()); e != 0) {
        ::close(fd);
        failed(os_error_text(e));
        return;
    }
    OpenClip clip{fd, 0, rate_, path};
    write_samples(clip, preroll);  // a lost pre-roll still leaves a clip worth keeping
    drop_clip();
    clip_ = std::move(clip);
}

void PcClipWriter::write_pc_clip_samples(std::span<const int16_t> samples) {
    if (!clip_) return;
    if (!write_samples(*clip_, samples)) drop_clip();
}

std::filesystem::path PcClipWriter::day_folder(int64_t ms, std::tm* local_out, std::string* error) {
    *local_out = clock_.local(ms);
    const std::string day = day_folder_name(*local_out);
    auto made = make_day_folder(inbox_, day);
    if (!made) {
        *error = made.error();
        return inbox_ / day;
    }
    return *made;
}

void PcClipWriter::finish_pc_clip(int64_t start_ms, uint32_t peak) {
    if (!clip_) return;
    OpenClip clip = std::move(*clip_);
    clip_.reset();
    const auto header = wav_header(clip.data_bytes, clip.rate);
    int e = write_all(clip.fd, header.data(), header.size(), 0);
    if (e == 0 && ::fsync(clip.fd) != 0) e = errno;
    ::close(clip.fd);
    if (e != 0) {
        failed(os_error_text(e));
        return;
    }
    uint64_t seconds = clip.rate ? (clip.data_bytes / 2) / clip.rate : 0;
    if (seconds == 0) seconds = 1;

    std::tm t{};
    std::string folder_err;
    const fs::path dir = day_folder(start_ms, &t, &folder_err);
    const std::string name = format_tm(t, "%H-%M-%S") + "_PC_" + std::to_string(seconds) + "s_v" +
                             std::to_string(peak) + ".wav";
    auto moved = move_no_replace_numbered(clip.path, dir, name);
    if (!moved) {
        failed(folder_err.empty() ? moved.error() : folder_err);
        return;
    }
    if (report_) report_(std::nullopt);
}

void PcClipWriter::write_level_row(int64_t minute_start_ms, uint32_t average, uint32_t maximum, uint32_t loud) {
    std::tm t{};
    std::string folder_err;
    const fs::path dir = day_folder(minute_start_ms, &t, &folder_err);
    const fs::path path = dir / level_log_name("PC");
    std::string line = format_tm(t, "%H:%M") + ";" + std::to_string(average) + ";" + std::to_string(maximum) +
                       ";" + std::to_string(loud) + "\r\n";
    // Two runs may append at once during a restart: whoever creates the file writes the
    // header, and every row goes out in one append so rows never interleave.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        line = std::string(kLevelHeader) + "\r\n" + line;
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) {
        failed(folder_err.empty() ? os_error_text(errno) : folder_err);
        return;
    }
    int e = write_all(fd, line.data(), line.size());
    ::close(fd);
    if (e != 0) failed(os_error_text(e));
}

}  // namespace kroa
