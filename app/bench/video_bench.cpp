// The clip writer beside FFmpeg's own tools on the same frames, in the same run:
// - BGRA to NV12 against libswscale (the converter the ffmpeg tool would insert);
// - one encoded 640 × 360 frame against `ffmpeg -f rawvideo … -c:v libx264 -preset veryfast
//   -bf 0 -b:v 500k` (target: at most 1.2 × its time per frame).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_scene.hpp"
#include "bench_timing.hpp"
#include "support/temp_dir.hpp"
#include "video/clip_writer.hpp"

extern char** environ;

namespace video_bench {
namespace {

namespace fs = std::filesystem;
using namespace kroa;
using bench::scene;

void BM_Nv12VsSwscale(benchmark::State& state) {
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    const auto frames = scene(w, h, 8);
    std::vector<uint8_t> y_plane(std::size_t{w} * h), uv_plane(std::size_t{w} * h / 2);
    SwsContext* sws = sws_getContext(static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_BGRA, static_cast<int>(w),
                                     static_cast<int>(h), AV_PIX_FMT_NV12, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) {
        state.SkipWithError("sws_getContext");
        return;
    }
    auto ours = [&] {
        for (const auto& f : frames) {
            frame_to_yuv420(w, h, f, y_plane.data(), w, uv_plane.data(), w);
            benchmark::DoNotOptimize(y_plane.data());
        }
    };
    auto reference = [&] {
        for (const auto& f : frames) {
            const uint8_t* src[1] = {f.data()};
            const int src_stride[1] = {static_cast<int>(w * 4)};
            uint8_t* dst[2] = {y_plane.data(), uv_plane.data()};
            const int dst_stride[2] = {static_cast<int>(w), static_cast<int>(w)};
            sws_scale(sws, src, src_stride, 0, static_cast<int>(h), dst, dst_stride);
            benchmark::DoNotOptimize(y_plane.data());
        }
    };
    const auto [ours_ms, ref_ms] = bench::ms_side_by_side(state, ours, reference, 20);
    sws_freeContext(sws);
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(frames.size());
    state.counters["kroa_ms_per_frame"] = ours_ms / n;
    state.counters["swscale_ms_per_frame"] = ref_ms / n;
    state.counters["ratio"] = ours_ms / ref_ms;
    std::fprintf(stderr, "BGRA to NV12 %ux%u: kroa %.3f ms, libswscale %.3f ms a frame, ratio %.2f\n", w, h,
                 ours_ms / n, ref_ms / n, ours_ms / ref_ms);
}
BENCHMARK(BM_Nv12VsSwscale)->Args({640, 360})->Args({1280, 720})->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Wall and CPU seconds of one run, and for the clip writer the bytes of its file while it is
// written (a fragment a frame) and once finished.
struct Cost {
    double wall = 0;
    double cpu = 0;
    double fragmented_bytes = 0;
    double finished_bytes = 0;
    Cost& operator+=(const Cost& o) {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
    Cost operator-(const Cost& o) const { return {wall - o.wall, cpu - o.cpu, 0, 0}; }
};

double wall_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double process_cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The clip writer on the first n frames, spaced 200 ms as guard mode gives them; the encoder's
// threads are this process's, so its CPU time counts them.
Cost kroa_cost(const fs::path& dir, const std::vector<std::vector<uint8_t>>& frames, int n) {
    const double w0 = wall_now(), c0 = process_cpu_now();
    auto w = open_clip_writer((dir / "kroa.mp4").string(), 640, 360, 5);
    if (!w) throw std::runtime_error(w.error());
    for (int i = 0; i < n; ++i)
        if (auto s = write_clip_frame(*w, 200 * i, frames[static_cast<std::size_t>(i)]); !s)
            throw std::runtime_error(s.error());
    std::error_code ec;
    const auto fragmented = static_cast<double>(fs::file_size(dir / "kroa.mp4", ec));
    if (const ClipFinish f = finish_clip_writer(*w); !f.error.empty()) throw std::runtime_error(f.error);
    return {wall_now() - w0, process_cpu_now() - c0, fragmented, static_cast<double>(fs::file_size(dir / "kroa.mp4", ec))};
}

// The ffmpeg tool on the first n frames of the same raw file, process start included; its CPU
// time is the child's user and system time.
Cost ffmpeg_cost(const fs::path& dir, int n) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                     "640x360", "-r", "5", "-i", (dir / "frames.raw").string(), "-frames:v",
                                     std::to_string(n), "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-b:v",
                                     "500k", (dir / "ffmpeg.mp4").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const double w0 = wall_now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("ffmpeg is not installed");
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed");
    const double wall = wall_now() - w0;
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {wall, secs(usage.ru_utime) + secs(usage.ru_stime), 0, 0};
}

void BM_EncodeVsFfmpegCli(benchmark::State& state) {
    constexpr int kShort = 25, kLong = 125;  // the difference leaves out start and finish
    kroa::test_support::TempDir dir;
    const auto frames = scene(640, 360, kLong);
    {
        std::ofstream raw(dir.path() / "frames.raw", std::ios::binary);
        for (const auto& f : frames) raw.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    Cost ours_long, ours_short, ref_long, ref_short, last;
    double ffmpeg_bytes = 0;
    try {
        for (auto _ : state) {
            const Cost ol = kroa_cost(dir.path(), frames, kLong);
            last = ol;
            ref_long += ffmpeg_cost(dir.path(), kLong);
            std::error_code ec;
            ffmpeg_bytes = static_cast<double>(fs::file_size(dir.path() / "ffmpeg.mp4", ec));
            ours_short += kroa_cost(dir.path(), frames, kShort);
            ref_short += ffmpeg_cost(dir.path(), kShort);
            state.SetIterationTime(ol.wall);
            ours_long += ol;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double per_frame = 1000.0 / static_cast<double>(state.iterations()) / (kLong - kShort);
    const Cost ours = ours_long - ours_short, ref = ref_long - ref_short;
    state.counters["kroa_ms_per_frame"] = ours.wall * per_frame;
    state.counters["ffmpeg_ms_per_frame"] = ref.wall * per_frame;
    state.counters["ratio"] = ours.wall / ref.wall;
    state.counters["cpu_ratio"] = ours.cpu / ref.cpu;
    state.counters["whole_run_ratio"] = ours_long.wall / ref_long.wall;
    std::fprintf(stderr,
                 "H.264 640x360 a frame (from %d to %d frames): kroa %.2f ms, ffmpeg tool %.2f ms, ratio %.2f "
                 "(target <= 1.2); CPU %.2f vs %.2f ms a frame, ratio %.2f; whole runs of %d frames: %.2f vs "
                 "%.2f ms a frame, ratio %.2f\n",
                 kShort, kLong, ours.wall * per_frame, ref.wall * per_frame, ours.wall / ref.wall, ours.cpu * per_frame,
                 ref.cpu * per_frame, ours.cpu / ref.cpu, kLong, ours_long.wall * per_frame * (kLong - kShort) / kLong,
                 ref_long.wall * per_frame * (kLong - kShort) / kLong, ours_long.wall / ref_long.wall);
    state.counters["fragmented_kb"] = last.fragmented_bytes / 1000;
    state.counters["finished_kb"] = last.finished_bytes / 1000;
    state.counters["ffmpeg_kb"] = ffmpeg_bytes / 1000;
    std::fprintf(stderr,
                 "%d frames: kroa's file %.1f kB while written (a fragment a frame), %.1f kB finished; the ffmpeg "
                 "tool's %.1f kB\n",
                 kLong, last.fragmented_bytes / 1000, last.finished_bytes / 1000, ffmpeg_bytes / 1000);
}
BENCHMARK(BM_EncodeVsFfmpegCli)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace video_bench
