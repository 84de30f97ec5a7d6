// Hashing a large file against OpenSSL hashing the same bytes already in memory: the file
// path may lose only the cost of reading (target: at least 90% of the in-memory rate).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "support/temp_dir.hpp"

namespace hashes_bench {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileBytes = std::size_t{256} << 20;

// One 256 MiB file and the same bytes in memory, made once and removed at exit.
struct BigFile {
    kroa::test_support::TempDir dir;
    fs::path path = dir / "mare.bin";
    std::vector<unsigned char> bytes;

    BigFile() : bytes(kFileBytes) {
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const uint64_t v = rng();
            for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<unsigned char>(v >> (8 * k));
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static BigFile& get() {
        static BigFile f;
        return f;
    }
};

std::string evp_memory_sha256(const std::vector<unsigned char>& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD* sha = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_Digest(data.data(), data.size(), md, &len, sha, nullptr);
    EVP_MD_free(sha);
    return kroa::to_hex(md, len);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `openssl dgst -sha256` on the same file, process start included; -1 when not installed.
double openssl_cli_seconds(const fs::path& p, std::string& digest) {
    const std::string cmd = "openssl dgst -sha256 -r '" + p.string() + "' 2>/dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return -1;
    char buf[65] = {};
    const std::size_t n = fread(buf, 1, 64, f);
    const int rc = pclose(f);
    const double s = seconds_since(t0);
    digest.assign(buf, n);
    return rc == 0 && n == 64 ? s : -1;
}

void BM_FileSha256VsEvpMemory(benchmark::State& state) {
    BigFile& big = BigFile::get();
    const double mib = static_cast<double>(kFileBytes) / (1 << 20);
    double file_s = 0, ref_s = 0;
    std::string file_digest, ref_digest;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = kroa::file_sha256_hex(big.path.string());
        const double fs_ = seconds_since(t0);
        if (!r.ok()) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        file_digest = *r;

        t0 = std::chrono::steady_clock::now();
        ref_digest = evp_memory_sha256(big.bytes);
        const double rs = seconds_since(t0);

        state.SetIterationTime(fs_);
        file_s += fs_;
        ref_s += rs;
    }
    if (file_digest != ref_digest) {
        state.SkipWithError("file and memory digests differ");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    const double file_rate = mib * n / file_s;
    const double ref_rate = mib * n / ref_s;
    state.SetBytesProcessed(static_cast<int64_t>(kFileBytes) * state.iterations());
    state.counters["file_MiBps"] = file_rate;
    state.counters["evp_mem_MiBps"] = ref_rate;
    state.counters["ratio"] = file_rate / ref_rate;

    std::string cli_digest;
    const double cli_s = openssl_cli_seconds(big.path, cli_digest);
    const bool cli_ok = cli_s > 0 && cli_digest == file_digest;
    if (cli_ok) state.counters["openssl_cli_MiBps"] = mib / cli_s;

    std::fprintf(stderr,
                 "file_sha256_hex %.0f MiB/s, OpenSSL EVP in memory %.0f MiB/s, ratio %.3f "
                 "(target >= 0.90)\n",
                 file_rate, ref_rate, file_rate / ref_rate);
    if (cli_ok)
        std::fprintf(stderr, "openssl dgst -sha256 on the same file %.0f MiB/s (process start included)\n",
                     mib / cli_s);
}
BENCHMARK(BM_FileSha256VsEvpMemory)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hashes_bench
