// The classifier's speed: the network over the 249 patches of a 120 s recording, beside the
// same network and weights run by XNNPACK on one thread in the same run, and the whole
// labelling work (front end and network) in seconds of audio per second of one core.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <immintrin.h>
#include <xnnpack.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "labels/summary.hpp"
#include "labels/wav.hpp"
#include "support/day_fixture.hpp"
#include "support/labels_test_wav.hpp"
#include "support/temp_dir.hpp"
#include "support/yamnet_test_blob.hpp"
#include "yamnet/model.hpp"
#include "yamnet/network.hpp"
#include "yamnet/network_kernels.hpp"

namespace yamnet_bench {
namespace {

using namespace kroa;

constexpr double kSeconds = 120.0;

// The build's generated weights: speed does not depend on the values.
const YamnetModel& bench_model() { return test_support::generated_model(); }

// 120 s of a household-like sound: noise, a hum, tones that come and go, a sweep.
const std::vector<float>& recording() {
    static const std::vector<float> whole = [] {
        std::vector<float> s(static_cast<std::size_t>(kSeconds * 16000));
        std::uint32_t x = 12345;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / 16000.0;
            x = x * 1664525u + 1013904223u;
            const double noise = static_cast<double>(x >> 8) / (1 << 24) - 0.5;
            const double tone = std::fmod(t, 7.0) < 3.0 ? 0.2 * std::sin(2 * M_PI * 440.0 * t) : 0.0;
            const double sweep = 0.1 * std::sin(2 * M_PI * (200.0 + 30.0 * std::fmod(t, 10.0)) * t);
            s[i] = static_cast<float>(0.1 * noise + 0.05 * std::sin(2 * M_PI * 50.0 * t) + tone + sweep);
        }
        return s;
    }();
    return whole;
}

const std::vector<Patch>& patches() {
    static const std::vector<Patch> p = log_mel_patches(recording());
    return p;
}

// ---- The same network through XNNPACK's operators (NHWC, one thread, no thread pool).

void check(xnn_status s, const char* what) {
    if (s != xnn_status_success) {
        std::fprintf(stderr, "XNNPACK %s failed: %d\n", what, static_cast<int>(s));
        std::abort();
    }
}

class XnnpackNetwork {
public:
    explicit XnnpackNetwork(const YamnetModel& m) {
        check(xnn_initialize(nullptr), "initialize");
        const float inf = INFINITY;
        // First convolution: kernel [out][ky][kx][in] in XNNPACK, [ky][kx][out] in the blob.
        std::vector<float> k1(9 * 32);
        for (std::size_t o = 0; o < 32; ++o)
            for (std::size_t t = 0; t < 9; ++t) k1[o * 9 + t] = m.conv_kernel[t * 32 + o];
        check(xnn_create_convolution2d_nhwc_f32(0, 0, 0, 0, 3, 3, 2, 2, 1, 1, 1, 1, 32, 1, 32,
                                                k1.data(), m.conv_bias.data(), 0.0f, inf,
                                                XNN_FLAG_TENSORFLOW_SAME_PADDING, &conv_),
              "first convolution");
        std::size_t in = 32;
        for (const SeparableBlock& b : m.blocks) {
            xnn_operator_t dw = nullptr, pw = nullptr;
            // Depthwise kernels are [ky][kx][channel] in both.
            check(xnn_create_convolution2d_nhwc_f32(
                      0, 0, 0, 0, 3, 3, static_cast<std::uint32_t>(b.stride),
                      static_cast<std::uint32_t>(b.stride), 1, 1, static_cast<std::uint32_t>(in), 1,
                      1, in, in, b.depthwise_kernel.data(), b.depthwise_bias.data(), 0.0f, inf,
                      XNN_FLAG_TENSORFLOW_SAME_PADDING | XNN_FLAG_DEPTHWISE_CONVOLUTION, &dw),
                  "depthwise");
            std::vector<float> kt(in * b.out);  // [out][in]
            for (std::size_t i = 0; i < in; ++i)
                for (std::size_t o = 0; o < b.out; ++o) kt[o * in + i] = b.pointwise_kernel.at(i, o);
            check(xnn_create_convolution2d_nhwc_f32(0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, in, b.out, in,
                                                    b.out, kt.data(), b.pointwise_bias.data(), 0.0f,
                                                    inf, 0, &pw),
                  "pointwise");
            blocks_.push_back({dw, pw, b.stride, in, b.out});
            in = b.out;
        }
        check(xnn_create_global_average_pooling_nwc_f32(1024, 1024, 1024, -inf, inf, 0, &pool_), "pool");
        std::vector<float> dense(1024 * 521);  // [in][class]
        for (std::size_t i = 0; i < 1024; ++i)
            for (std::size_t c = 0; c < 521; ++c) dense[i * 521 + c] = m.dense_kernel.at(i, c);
        check(xnn_create_fully_connected_nc_f32(1024, 521, 1024, 521, dense.data(),
                                                m.dense_bias.data(), -inf, inf,
                                                XNN_FLAG_TRANSPOSE_WEIGHTS, &dense_),
              "dense");
        check(xnn_create_sigmoid_nc_f32(521, 521, 521, 0, &sigmoid_), "sigmoid");
    }
    ~XnnpackNetwork() {
        for (Block& b : blocks_) {
            xnn_delete_operator(b.dw);
            xnn_delete_operator(b.pw);
        }
        for (xnn_operator_t op : {conv_, pool_, dense_, sigmoid_}) xnn_delete_operator(op);
    }

    // Scores of `count` patches laid out one after the other, all in one batch.
    void run(const float* input, std::size_t count, float* scores) {
        const std::size_t largest = count * 48 * 32 * 64 + 16;
        if (a_.size() < largest) {
            a_.assign(largest, 0.0f);
            b_.assign(largest, 0.0f);
        }
        check(xnn_setup_convolution2d_nhwc_f32(conv_, count, 96, 64, input, a_.data(), nullptr), "setup");
        check(xnn_run_operator(conv_, nullptr), "run");
        std::size_t rows = 48, cols = 32;
        for (Block& b : blocks_) {
            check(xnn_setup_convolution2d_nhwc_f32(b.dw, count, rows, cols, a_.data(), b_.data(), nullptr), "setup");
            check(xnn_run_operator(b.dw, nullptr), "run");
            rows = (rows + b.stride - 1) / b.stride;
            cols = (cols + b.stride - 1) / b.stride;
            check(xnn_setup_convolution2d_nhwc_f32(b.pw, count, rows, cols, b_.data(), a_.data(), nullptr), "setup");
            check(xnn_run_operator(b.pw, nullptr), "run");
        }
        check(xnn_setup_global_average_pooling_nwc_f32(pool_, count, rows * cols, a_.data(), b_.data(), nullptr), "setup");
        check(xnn_run_operator(pool_, nullptr), "run");
        check(xnn_setup_fully_connected_nc_f32(dense_, count, b_.data(), a_.data(), nullptr), "setup");
        check(xnn_run_operator(dense_, nullptr), "run");
        check(xnn_setup_sigmoid_nc_f32(sigmoid_, count, a_.data(), scores, nullptr), "setup");
        check(xnn_run_operator(sigmoid_, nullptr), "run");
    }

private:
    struct Block {
        xnn_operator_t dw, pw;
        std::size_t stride, in, out;
    };
    xnn_operator_t conv_ = nullptr, pool_ = nullptr, dense_ = nullptr, sigmoid_ = nullptr;
    std::vector<Block> blocks_;
    std::vector<float> a_, b_;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Kroa's network (automatic path, its own batching) against XNNPACK given batches of
// `range(0)` patches, over the same 249 patches, alternating in every iteration.
void BM_YamnetNetworkVsXnnpack(benchmark::State& state) {
    const YamnetModel& m = bench_model();
    const std::vector<Patch>& p = patches();
    const std::size_t batch = static_cast<std::size_t>(state.range(0));
    XnnpackNetwork xnn(m);
    std::vector<float> input(p.size() * kPatchValues + 16);
    for (std::size_t i = 0; i < p.size(); ++i)
        std::copy(p[i].begin(), p[i].end(), input.begin() + static_cast<std::ptrdiff_t>(i * kPatchValues));
    std::vector<float> xnn_scores(p.size() * kYamnetClasses);
    double kroa_s = 0, xnn_s = 0, worst = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const std::vector<Scores> ours = run_network_batch(m, p);
        const double k = seconds_since(t0);
        benchmark::DoNotOptimize(ours.data());
        t0 = std::chrono::steady_clock::now();
        for (std::size_t start = 0; start < p.size(); start += batch)
            xnn.run(input.data() + start * kPatchValues, std::min(batch, p.size() - start),
                    xnn_scores.data() + start * kYamnetClasses);
        const double x = seconds_since(t0);
        benchmark::DoNotOptimize(xnn_scores.data());
        kroa_s += k;
        xnn_s += x;
        state.SetIterationTime(k);
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t c = 0; c < kYamnetClasses; ++c)
                worst = std::max(worst, static_cast<double>(std::fabs(ours[i][c] - xnn_scores[i * kYamnetClasses + c])));
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(p.size());
    state.counters["kroa_ms_per_patch"] = 1e3 * kroa_s / n;
    state.counters["xnnpack_ms_per_patch"] = 1e3 * xnn_s / n;
    state.counters["kroa_GMACs"] = n * kMultiplyAddsPerPatch / kroa_s / 1e9;
    state.counters["xnnpack_GMACs"] = n * kMultiplyAddsPerPatch / xnn_s / 1e9;
    state.counters["kroa_speedup_vs_xnnpack"] = xnn_s / kroa_s;
    state.counters["max_score_diff"] = worst;
}
BENCHMARK(BM_YamnetNetworkVsXnnpack)->ArgName("xnnpack_batch")->Arg(1)->Arg(8)->Arg(32)->Arg(249)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The matrix products alone (pointwise layers and the dense layer: 96% of the multiply-adds)
// for the 249 patches, each layer as one product of all patches' rows, through Kroa's kernel
// and through OpenBLAS's single-threaded sgemm (bias preloaded, then ReLU in a second pass).
void BM_YamnetProductsVsOpenblas(benchmark::State& state) {
    openblas_set_num_threads(1);
    const YamnetModel& m = bench_model();
    const net::KernelSet& k = avx2_supported() ? net::avx2_kernels() : net::portable_kernels();
    struct Layer {
        std::size_t rows, in, out;
        const PanelMatrix* panels;
        const float* bias;
        bool relu;
        std::vector<float> row_major;  // [in][out] for sgemm
    };
    const std::size_t n = patches().size();
    std::vector<Layer> layers;
    std::size_t positions = 48 * 32, in = 32, macs = 0;
    for (std::size_t b = 0; b < m.blocks.size(); ++b) {
        const SeparableBlock& blk = m.blocks[b];
        if (blk.stride == 2) positions /= 4;  // both sides halve
        layers.push_back({positions * n, in, blk.out, &blk.pointwise_kernel, blk.pointwise_bias.data(), true, {}});
        in = blk.out;
    }
    layers.push_back({n, 1024, 521, &m.dense_kernel, m.dense_bias.data(), false, {}});
    std::size_t biggest = 0;
    for (Layer& l : layers) {
        l.row_major.resize(l.in * l.out);
        for (std::size_t i = 0; i < l.in; ++i)
            for (std::size_t o = 0; o < l.out; ++o) l.row_major[i * l.out + o] = l.panels->at(i, o);
        biggest = std::max({biggest, l.rows * l.in, l.rows * l.out});
        macs += l.rows * l.in * l.out;
    }
    std::vector<float> a(biggest), c(biggest);
    std::uint32_t x = 1;
    for (float& v : a) {  // inputs as ReLU leaves them: half zero, the rest positive
        x = x * 1664525u + 1013904223u;
        v = (x >> 31) ? static_cast<float>(x >> 8) / (1 << 24) : 0.0f;
    }
    double kroa_s = 0, blas_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const Layer& l : layers)
            k.gemm(a.data(), l.rows, l.in, l.panels->values.data(), l.out, l.bias, c.data(), l.relu, {});
        const double t_kroa = seconds_since(t0);
        benchmark::DoNotOptimize(c.data());
        t0 = std::chrono::steady_clock::now();
        for (const Layer& l : layers) {
            for (std::size_t r = 0; r < l.rows; ++r) std::copy(l.bias, l.bias + l.out, c.data() + r * l.out);
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(l.rows),
                        static_cast<int>(l.out), static_cast<int>(l.in), 1.0f, a.data(),
                        static_cast<int>(l.in), l.row_major.data(), static_cast<int>(l.out), 1.0f,
                        c.data(), static_cast<int>(l.out));
            if (l.relu)
                for (std::size_t i = 0; i < l.rows * l.out; ++i) c[i] = std::max(c[i], 0.0f);
        }
        const double t_blas = seconds_since(t0);
        benchmark::DoNotOptimize(c.data());
        kroa_s += t_kroa;
        blas_s += t_blas;
        state.SetIterationTime(t_kroa);
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["kroa_GMACs"] = iters * static_cast<double>(macs) / kroa_s / 1e9;
    state.counters["openblas_GMACs"] = iters * static_cast<double>(macs) / blas_s / 1e9;
    state.counters["kroa_speedup_vs_openblas"] = blas_s / kroa_s;
}
BENCHMARK(BM_YamnetProductsVsOpenblas)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each of Kroa's own network paths on the same workload (the plain one on a few patches).
void BM_YamnetNetworkPath(benchmark::State& state) {
    const YamnetModel& m = bench_model();
    const auto path = static_cast<NetworkPath>(state.range(0));
    if (path == NetworkPath::avx2 && !avx2_supported()) {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    const std::size_t count = path == NetworkPath::plain ? 8 : patches().size();
    const std::span<const Patch> work(patches().data(), count);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run_network_batch(m, work, path).data());
        seconds += seconds_since(t0);
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(count);
    state.counters["ms_per_patch"] = 1e3 * seconds / n;
    state.counters["GMACs"] = n * kMultiplyAddsPerPatch / seconds / 1e9;
}
BENCHMARK(BM_YamnetNetworkPath)->ArgName("path")
    ->Arg(static_cast<int>(NetworkPath::plain))->Arg(static_cast<int>(NetworkPath::portable))
    ->Arg(static_cast<int>(NetworkPath::avx2))->Unit(benchmark::kMillisecond);

// Labelling work on a 120 s recording: front end alone, and front end with network.
void BM_YamnetFrontEnd(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(log_mel_patches(recording()).data());
    state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_YamnetFrontEnd)->Unit(benchmark::kMillisecond);

void BM_YamnetLabelling(benchmark::State& state) {
    const YamnetModel& m = bench_model();
    for (auto _ : state) benchmark::DoNotOptimize(classify_waveform(m, recording()).data());
    state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_YamnetLabelling)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The core's own ceiling for this work, measured in the same run: 8-float multiply-adds on
// twelve independent chains (enough to keep both units busy), in G multiply-adds per second.
// It moves with the clock the machine gives the core, so results are read beside it.
[[gnu::target("avx2,fma")]] double core_peak_gmacs() {
    __m256 acc[12];
    for (int j = 0; j < 12; ++j) acc[j] = _mm256_set1_ps(0.001f * static_cast<float>(j));
    const __m256 x = _mm256_set1_ps(0.999f), y = _mm256_set1_ps(0.0001f);
    constexpr long kRounds = 20'000'000;
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < kRounds; ++i) {
#pragma GCC unroll 12
        for (int j = 0; j < 12; ++j) acc[j] = _mm256_fmadd_ps(acc[j], x, y);
    }
    const double s = seconds_since(t0);
    for (int j = 0; j < 12; ++j) benchmark::DoNotOptimize(acc[j]);
    return 12.0 * 8.0 * kRounds / s / 1e9;
}

// What the labeller does for one recording, from the file on disk to its analysis: a 120 s
// 48 kHz 16-bit WAV file read, mixed down and resampled, then front end, network and
// summary. The reference is real time: x_realtime is seconds of audio per second of work.
void BM_LabellingEndToEnd(benchmark::State& state) {
    const YamnetModel& m = bench_model();
    test_support::TempDir dir;
    const std::string path = (dir / "12-00-00_PC_120s_v60.wav").string();
    {
        // The same sound, each sample three times: a 48 kHz file of it.
        std::vector<std::int16_t> pcm(3 * recording().size());
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<std::int16_t>(std::lround(32767.0f * recording()[i / 3]));
        test_support::put_file(path, test_support::wav16(pcm, 1, 48000));
    }
    std::uint64_t n = 0;
    double fastest = 1e9;  // on a shared machine the fastest pass shows the code, not the load
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto samples = read_wav_mono16k(path);
        if (!samples) {
            state.SkipWithError("the WAV file could not be read");
            return;
        }
        const Analiza a = summarize_recording(m, *samples, 11'520'044);
        n += a.n;
        benchmark::DoNotOptimize(a.top.data());
        fastest = std::min(fastest, seconds_since(t0));
    }
    if (n != 249 * static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("not 249 patches per recording");
    const double seconds = kSeconds * static_cast<double>(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["target_300x_ratio"] = benchmark::Counter(seconds / 300.0, benchmark::Counter::kIsRate);
    state.counters["fastest_x_realtime"] = kSeconds / fastest;
    if (avx2_supported()) state.counters["core_peak_GMACs"] = core_peak_gmacs();
}
BENCHMARK(BM_LabellingEndToEnd)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace yamnet_bench
