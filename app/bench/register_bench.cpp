// The check before every phone request (authenticate_device: the key's SHA-256, then the
// store lock and a search of the register) against the SHA-256 alone; and the filing of an
// upload (move, received index, phone counts, telefoane.json flushed under the lock) against
// a bare rename of the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/sha256.hpp"
#include "store/filing.hpp"
#include "store/register.hpp"
#include "store/store.hpp"
#include "support/clock_fake.hpp"
#include "support/secret_box_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa::register_bench {
namespace {

using test_support::FakeClock;
using test_support::MemorySecretBox;
using test_support::TempDir;

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

struct BenchRegister {
    TempDir tmp;
    fs::path dir = tmp.path();
    FakeClock clock;
    StoreHandle store;

    explicit BenchRegister(int phones) {
        store = load_store(dir / "date", std::make_shared<MemorySecretBox>(), clock);
        store->state.lock()->settings.inbox = (dir / "Kroa").string();
        auto l = store->state.lock();
        for (int i = 0; i < phones; ++i) {
            Device d;
            d.id = "telefon-" + std::to_string(i);
            d.key_hash = sha256_hex("cheie-" + std::to_string(i));
            d.nume = "Tel " + std::to_string(i);
            d.stare = DeviceStatus::acceptat;
            l->devices.push_back(std::move(d));
        }
    }
};

template <class F>
double seconds_of(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return Seconds(std::chrono::steady_clock::now() - t0).count();
}

void BM_AuthenticateVsKeyHash(benchmark::State& state) {
    const int phones = static_cast<int>(state.range(0));
    BenchRegister b(phones);
    // The last phone: the longest search.
    const std::string id = "telefon-" + std::to_string(phones - 1);
    const std::string key = "cheie-" + std::to_string(phones - 1);
    double auth_s = 0, hash_s = 0;
    for (auto _ : state) {
        auth_s += seconds_of([&] { benchmark::DoNotOptimize(authenticate_device(*b.store, id, key)); });
        hash_s += seconds_of([&] { benchmark::DoNotOptimize(sha256_hex(key)); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["auth_ns"] = auth_s / n * 1e9;
    state.counters["sha_ns"] = hash_s / n * 1e9;
    state.counters["ratio_to_sha"] = auth_s / hash_s;
}
BENCHMARK(BM_AuthenticateVsKeyHash)->Arg(10)->Arg(1000);

void BM_FileRecordingVsRename(benchmark::State& state) {
    BenchRegister b(10);
    const Device phone = *find_device(*b.store, "telefon-3");
    const fs::path staging = b.dir / "Kroa" / std::string(kStagingFolder);
    const fs::path plain = b.dir / "simplu";
    fs::create_directories(staging);
    fs::create_directories(plain);
    const std::string content(64 * 1024, 'w');
    auto stage = [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << content; };
    double file_s = 0, rename_s = 0;
    int64_t i = 0;
    for (auto _ : state) {
        const std::string sha = sha256_hex(std::to_string(i++));
        const fs::path part = staging / (sha + ".part");
        stage(part);
        file_s += seconds_of([&] {
            benchmark::DoNotOptimize(
                file_recording(*b.store, phone, sha, part, "x_12s_v71.wav", b.clock.now_ms() - 1000, content.size(),
                               b.clock));
        });
        const fs::path other = b.dir / "altul.part";
        stage(other);
        rename_s += seconds_of([&] { std::rename(other.c_str(), (plain / sha).c_str()); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["filing_us"] = file_s / n * 1e6;
    state.counters["rename_us"] = rename_s / n * 1e6;
    state.counters["ratio_to_rename"] = file_s / rename_s;
}
BENCHMARK(BM_FileRecordingVsRename)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kroa::register_bench
