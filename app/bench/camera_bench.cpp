// The camera's picture for the page beside libjpeg-turbo's own benchmark tool, in the same
// run: frame_to_jpeg of a 1920 × 1080 frame (box reduction to 640 × 360, JPEG at quality 70)
// against `tjbench` compressing the same frame at quality 70 with the same 4:2:0 chroma
// (target: at most 1.2 × its time). For scale, also tjbench on the 640 × 360 picture that
// frame_to_jpeg encodes, and the reduction alone.
// And a Motion-JPEG camera's frame (640 × 480 and 1280 × 720) drawn into BGRA by the
// capture's decoder beside tjDecompress2 on the same frame, which must give the same pixels.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_scene.hpp"
#include "bench_timing.hpp"
#include "camera/picture.hpp"
#include "platform/jpeg.hpp"
#include "support/temp_dir.hpp"
#include "support/video_probe.hpp"

namespace camera_bench {
namespace {

namespace fs = std::filesystem;
using namespace kroa;

constexpr uint32_t kW = 1920, kH = 1080;

// A binary PPM of the picture's red, green and blue (pixels of `bpp` bytes in B, G, R order).
void write_ppm(const fs::path& p, uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels, std::size_t bpp) {
    std::ofstream out(p, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    std::string rgb;
    rgb.reserve(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i + 2 < pixels.size(); i += bpp) rgb += {static_cast<char>(pixels[i + 2]), static_cast<char>(pixels[i + 1]), static_cast<char>(pixels[i])};
    out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
}

// tjbench's compression time for one image, in ms: its Mpixels a second over the image.
double tjbench_ms(const fs::path& ppm, uint32_t w, uint32_t h) {
    auto r = test_support::command_output({"tjbench", ppm.string(), "70", "-rgb", "-subsamp", "420", "-componly", "-nowrite",
                                   "-quiet", "-benchtime", "1", "-warmup", "0.3"});
    if (r.status != 0) throw std::runtime_error("tjbench failed or is not installed (libjpeg-turbo-progs)");
    // The last table row: format, order, chroma, quality, width, height, compression Mpixels/s, ...
    std::istringstream lines(r.out);
    std::string line, last;
    while (std::getline(lines, line))
        if (line.find("4:2:0") != std::string::npos) last = line;
    std::istringstream row(last);
    std::vector<std::string> cells;
    for (std::string c; row >> c;) cells.push_back(c);
    if (cells.size() < 7) throw std::runtime_error("tjbench printed no result: " + r.out);
    const double mpixels = std::stod(cells[6]);
    return static_cast<double>(w) * h / (mpixels * 1e6) * 1e3;
}

void BM_FrameToJpegVsTjbench(benchmark::State& state) {
    kroa::test_support::TempDir dir;
    const std::vector<uint8_t> frame = bench::scene(kW, kH, 1)[0];
    const ReducedPicture small = reduce_for_picture(kW, kH, frame);
    write_ppm(dir / "frame.ppm", kW, kH, frame, 4);
    write_ppm(dir / "picture.ppm", small.width, small.height, small.bgrx, 4);
    double ours = 0, reduction = 0, tj_frame = 0, tj_picture = 0;
    std::size_t bytes = 0;
    try {
        for (auto _ : state) {
            const double o = bench::ms_per_call(
                [&] {
                    auto jpeg = frame_to_jpeg(kW, kH, frame);
                    bytes = jpeg ? jpeg->size() : 0;
                    benchmark::DoNotOptimize(jpeg);
                },
                40);
            reduction += bench::ms_per_call([&] { benchmark::DoNotOptimize(reduce_for_picture(kW, kH, frame)); }, 40);
            tj_frame += tjbench_ms(dir / "frame.ppm", kW, kH);
            tj_picture += tjbench_ms(dir / "picture.ppm", small.width, small.height);
            state.SetIterationTime(o / 1000);
            ours += o;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double n = static_cast<double>(state.iterations());
    ours /= n, reduction /= n, tj_frame /= n, tj_picture /= n;
    state.counters["kroa_ms"] = ours;
    state.counters["tjbench_frame_ms"] = tj_frame;
    state.counters["ratio"] = ours / tj_frame;
    std::fprintf(stderr,
                 "JPEG picture of a %ux%u frame: kroa frame_to_jpeg %.3f ms (%zu bytes); tjbench q70 4:2:0 on the "
                 "same frame %.3f ms, ratio %.2f (target <= 1.2). For scale: tjbench on the %ux%u picture alone "
                 "%.3f ms (ratio %.2f), kroa's reduction alone %.3f ms\n",
                 kW, kH, ours, bytes, tj_frame, ours / tj_frame, small.width, small.height, tj_picture,
                 ours / tj_picture, reduction);
}
BENCHMARK(BM_FrameToJpegVsTjbench)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MotionJpegDecodeVsTjDecompress2(benchmark::State& state) {
    const auto w = static_cast<uint32_t>(state.range(0));
    const auto h = static_cast<uint32_t>(state.range(1));
    const std::vector<uint8_t> frame = bench::scene(w, h, 1)[0];
    Result<std::string> jpeg = encode_jpeg(w, h, frame, JpegPixels::Bgrx, 85);
    if (!jpeg) {
        state.SkipWithError(jpeg.error().c_str());
        return;
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(jpeg->data()), jpeg->size());
    std::vector<uint8_t> ours(std::size_t{w} * h * 4), theirs(ours.size());
    JpegDecoder decoder;
    tjhandle tj = tjInitDecompress();
    bool drawn = true;
    const auto [ours_ms, tj_ms] = bench::ms_side_by_side(
        state,
        [&] {
            drawn = decoder.decode(bytes, w, h, ours).ok() && drawn;
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            drawn = tjDecompress2(tj, bytes.data(), bytes.size(), theirs.data(), static_cast<int>(w),
                                  static_cast<int>(w * 4), static_cast<int>(h), TJPF_BGRA, 0) == 0 &&
                    drawn;
            benchmark::DoNotOptimize(theirs.data());
        },
        20);
    tjDestroy(tj);
    if (!drawn || ours != theirs) {
        state.SkipWithError("the two decoders do not draw the same picture");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kroa_ms"] = ours_ms / n;
    state.counters["tjdecompress2_ms"] = tj_ms / n;
    state.counters["ratio"] = ours_ms / tj_ms;
    std::fprintf(stderr,
                 "Motion-JPEG %ux%u (%zu bytes, quality 85, 4:2:0) into BGRA: kroa JpegDecoder %.3f ms, "
                 "tjDecompress2 %.3f ms on the same frame, ratio %.2f; the same pixels\n",
                 w, h, jpeg->size(), ours_ms / n, tj_ms / n, ours_ms / tj_ms);
}
BENCHMARK(BM_MotionJpegDecodeVsTjDecompress2)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace camera_bench
