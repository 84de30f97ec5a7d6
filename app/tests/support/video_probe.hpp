// Reads written clips back with Debian's ffprobe and ffmpeg, so the tests judge the files the
// way a player would rather than through the writer's own code.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kroa::test_support {

struct CommandOutput {
    int status = -1;  // exit code, -1 when it could not run or was killed
    std::string out;
};

// Runs argv[0] (looked up on PATH) with the arguments and collects its standard output;
// standard error is dropped.
inline CommandOutput command_output(const std::vector<std::string>& argv) {
    CommandOutput result;
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return result;
    std::vector<std::string> copy(argv);
    std::vector<char*> args;
    for (auto& s : copy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipefd[1]);
    if (spawned != 0) {
        ::close(pipefd[0]);
        return result;
    }
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) result.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// "key=value" lines of ffprobe's default writer without section wrappers.
inline std::map<std::string, std::string> probe_fields(const std::filesystem::path& file, const std::string& entries) {
    auto r = command_output({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             entries, "-of", "default=noprint_wrappers=1", file.string()});
    std::map<std::string, std::string> fields;
    if (r.status != 0) return fields;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // TAG:major_brand and the like keep their prefix out of the way.
        if (key.rfind("TAG:", 0) == 0) key = key.substr(4);
        fields.emplace(key, line.substr(eq + 1));
    }
    return fields;
}

struct ProbedPacket {
    double pts = NAN;
    double dts = NAN;
    double duration = NAN;
    bool key = false;
};

// The video packets in file order, times in seconds.
inline std::vector<ProbedPacket> probe_packets(const std::filesystem::path& file) {
    auto r = command_output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts_time,dts_time,duration_time,flags", "-of", "csv=p=0", file.string()});
    std::vector<ProbedPacket> packets;
    if (r.status != 0) return packets;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string pts, dts, duration, flags;
        std::getline(row, pts, ',');
        std::getline(row, dts, ',');
        std::getline(row, duration, ',');
        std::getline(row, flags, ',');
        auto num = [](const std::string& s) { return s.empty() || s == "N/A" ? NAN : std::stod(s); };
        packets.push_back({num(pts), num(dts), num(duration), flags.find('K') != std::string::npos});
    }
    return packets;
}

// The mean of the luma plane of every decoded frame (no colour conversion on the way).
inline std::optional<std::vector<double>> decoded_luma_means(const std::filesystem::path& file, uint32_t width,
                                                            uint32_t height) {
    auto r = command_output({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    const std::size_t luma = std::size_t{width} * height;
    const std::size_t frame = luma * 3 / 2;
    if (r.status != 0 || r.out.size() % frame != 0) return std::nullopt;
    std::vector<double> means;
    for (std::size_t at = 0; at < r.out.size(); at += frame) {
        uint64_t sum = 0;
        for (std::size_t i = 0; i < luma; ++i) sum += static_cast<uint8_t>(r.out[at + i]);
        means.push_back(static_cast<double>(sum) / static_cast<double>(luma));
    }
    return means;
}

}  // namespace kroa::test_support
