#include <gtest/gtest.h>

#include <chrono>

#include "pcmic/capture.hpp"
#include "pcmic/pc_microphone.hpp"
#include "store/settings_changes.hpp"
#include "store/store.hpp"
#include "support/audio_fake.hpp"
#include "support/clock_fake.hpp"
#include "support/pcmic_support.hpp"
#include "support/secret_box_fake.hpp"

// A namespace of its own: the rates and levels here differ between the pcmic tests.
namespace kroa::pcmic_worker_test {
namespace {

using test_support::eventually;
using test_support::FakeAudioHost;
using test_support::FakeClock;
using test_support::FakeLiveSink;
using test_support::flat;
using test_support::local_ms;
using test_support::MemorySecretBox;
using test_support::ScopedTz;
using test_support::SettingsBox;
using test_support::TempDir;
namespace fs = std::filesystem;

constexpr uint32_t kRate = 16000;
constexpr std::size_t S = kRate / 10;

FakeAudioHost::Device dev(std::string id, std::string name, SampleFormat f = SampleFormat::I16) {
    return {{std::move(id), std::move(name)}, {1, kRate, f}};
}

// Delivers one block of `v` and waits until the worker has judged it.
void deliver_block(FakeAudioHost& host, FakeLiveSink& live, FakeClock& clock, int16_t v) {
    const std::size_t before = live.update_count();
    clock.advance(100);
    ASSERT_TRUE(host.deliver(flat(S, v)));
    ASSERT_TRUE(eventually([&] { return live.update_count() > before; }));
}

// The worker with a fake audio host and an injected clock; retries come quickly unless a
// test wants the error to stay.
struct Worker {
    explicit Worker(int64_t retry_ms = 20)
        : mic(new_pc_microphone({settings.source(), live, host, clock, retry_ms})) {
        host->set_devices({dev("a", "Microfon A"), dev("b", "Microfon B")}, 1);
    }
    ~Worker() { finish_pc_microphone(*mic, 30'000); }

    ScopedTz tz{"UTC0"};
    TempDir dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(local_ms(2024, 1, 1, 10, 0, 0));
    std::shared_ptr<FakeLiveSink> live = std::make_shared<FakeLiveSink>();
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    SettingsBox settings{PcMicSettings{true, "", 60, {}, 0, dir.path()}};
    std::shared_ptr<PcMicrophone> mic;

    MicStatus status() { return pc_microphone_status(*mic); }
    bool running() { return eventually([&] { return status().asculta; }); }
    // Worker threads not yet ended, the replaced ones included.
    int threads() { return *mic->threads.lock(); }
    // Waits until the worker has gone round its loop n more times.
    bool turns(std::size_t n) {
        const std::size_t from = settings.reads();
        return eventually([&] { return settings.reads() >= from + n; });
    }
    void block(int16_t v) { deliver_block(*host, *live, *clock, v); }
};

TEST(PcmicWorker, StartsOnTheChosenOrDefaultDevice) {
    struct Case {
        std::string name;
        std::string opened;
        std::string shown;
    } cases[] = {{"", "b", "Microfon B"}, {"Microfon A", "a", "Microfon A"}};
    for (const auto& c : cases) {
        Worker w;
        w.settings.change([&](PcMicSettings& s) { s.device = c.name; });
        start_pc_microphone(w.mic);
        ASSERT_TRUE(w.running()) << c.name;
        EXPECT_EQ(w.host->last_opened_id(), c.opened);
        EXPECT_EQ(w.status().microfon, c.shown);
        EXPECT_EQ(w.status().eroare, "");
        w.block(3277);
        EXPECT_EQ(w.status().nivel, 80);
        EXPECT_TRUE(w.live->present());
    }
}

TEST(PcmicWorker, OpeningFailuresBecomeTheError) {
    struct Case {
        const char* name;
        std::string device;
        std::function<void(FakeAudioHost&)> setup;
        std::string error;
    } cases[] = {
        {"unknown name", "Microfon C", [](FakeAudioHost&) {}, "lipsa|Microfon C"},
        {"names compare exactly", "microfon a", [](FakeAudioHost&) {}, "lipsa|microfon a"},
        {"no default device", "", [](FakeAudioHost& h) { h.set_devices({dev("a", "Microfon A")}, std::nullopt); },
         "lipsa|"},
        {"32-bit integers", "", [](FakeAudioHost& h) { h.set_devices({dev("x", "X", SampleFormat::I32)}, 0); },
         "format|I32"},
        {"64-bit floats", "X", [](FakeAudioHost& h) { h.set_devices({dev("x", "X", SampleFormat::F64)}, 0); },
         "format|F64"},
        {"8-bit", "X", [](FakeAudioHost& h) { h.set_devices({dev("x", "X", SampleFormat::U8)}, 0); }, "format|U8"},
        {"enumeration", "Microfon A", [](FakeAudioHost& h) { h.fail_list("Connection refused"); },
         "Connection refused"},
        {"configuration", "", [](FakeAudioHost& h) { h.fail_config("No such entity"); }, "No such entity"},
        {"building the stream", "", [](FakeAudioHost& h) { h.fail_open("Invalid argument"); }, "Invalid argument"},
        {"starting the stream", "", [](FakeAudioHost& h) { h.fail_start("Access denied"); }, "Access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Worker w(60000);
        c.setup(*w.host);
        w.settings.change([&](PcMicSettings& s) { s.device = c.device; });
        start_pc_microphone(w.mic);
        ASSERT_TRUE(eventually([&] { return !w.status().eroare.empty(); }));
        MicStatus st = w.status();
        EXPECT_EQ(st.eroare, c.error);
        EXPECT_FALSE(st.asculta);
        EXPECT_EQ(st.nivel, -1);
        EXPECT_EQ(w.host->running_streams(), 0);
    }
}

TEST(PcmicWorker, RetriesUntilTheDeviceAppears) {
    Worker w;
    w.host->set_devices({dev("a", "Microfon A")}, 0);
    w.settings.change([](PcMicSettings& s) { s.device = "USB"; });
    start_pc_microphone(w.mic);
    ASSERT_TRUE(eventually([&] { return w.status().eroare == "lipsa|USB"; }));
    // The error stays visible through the following attempts.
    const int tried = w.host->lookups();
    ASSERT_TRUE(eventually([&] { return w.host->lookups() >= tried + 3; }));
    EXPECT_EQ(w.status().eroare, "lipsa|USB");
    w.host->set_devices({dev("a", "Microfon A"), dev("u", "USB")}, 0);
    ASSERT_TRUE(w.running());
    EXPECT_EQ(w.status().eroare, "");
    EXPECT_EQ(w.status().microfon, "USB");
}

TEST(PcmicWorker, SilentDeviceEndsTheRunAfterTenSeconds) {
    Worker w(60000);
    start_pc_microphone(w.mic);
    ASSERT_TRUE(w.running());
    w.block(3277);  // a clip is open when the sound stops
    w.clock->advance(10000);
    // Two turns: the second one began after the clock moved, so it judged the silence.
    ASSERT_TRUE(w.turns(2));
    EXPECT_TRUE(w.status().asculta) << "exactly 10 s does not count";
    w.clock->advance(1);
    ASSERT_TRUE(eventually([&] { return w.status().eroare == "tacut|"; }));
    MicStatus st = w.status();
    EXPECT_FALSE(st.asculta);
    EXPECT_EQ(st.nivel, -1);
    EXPECT_EQ(st.microfon, "Microfon B");  // kept after the run
    EXPECT_FALSE(w.live->present());
    EXPECT_EQ(w.host->running_streams(), 0);
    // The open clip was finished and filed before the run ended.
    EXPECT_TRUE(fs::exists(w.dir.path() / "2024-01-01" / "10-00-00_PC_1s_v80.wav"));
    EXPECT_TRUE(fs::exists(w.dir.path() / "2024-01-01" / "niveluri_PC.csv"));
}

TEST(PcmicWorker, ReplacedThreadLeavesItsSuccessorAlone) {
    Worker w;
    start_pc_microphone(w.mic);
    ASSERT_TRUE(w.running());
    w.block(3277);
    start_pc_microphone(w.mic);
    ASSERT_TRUE(w.host->wait_started(2, 30'000));
    // The first thread notices its flag within half a second and ends; its closing writes
    // must not reach the second run's status or live source.
    ASSERT_TRUE(eventually([&] { return w.threads() == 1; })) << "the first thread did not end";
    EXPECT_EQ(w.host->running_streams(), 1);
    w.block(328);
    MicStatus st = w.status();
    EXPECT_TRUE(st.asculta);
    EXPECT_EQ(st.nivel, 60);
    EXPECT_TRUE(w.live->present());
    // Its clip was still filed, in the folder where it began.
    EXPECT_TRUE(eventually([&] { return fs::exists(w.dir.path() / "2024-01-01" / "10-00-00_PC_1s_v80.wav"); }));
}

TEST(PcmicWorker, SwitchingOffClearsEverything) {
    Worker w;
    start_pc_microphone(w.mic);
    ASSERT_TRUE(w.running());
    w.block(3277);
    w.settings.change([](PcMicSettings& s) { s.on = false; });
    start_pc_microphone(w.mic);
    // At once, without waiting for the thread.
    MicStatus st = w.status();
    EXPECT_FALSE(st.asculta);
    EXPECT_EQ(st.microfon, "");
    EXPECT_EQ(st.nivel, -1);
    EXPECT_EQ(st.eroare, "");
    EXPECT_FALSE(w.live->present());
    ASSERT_TRUE(eventually([&] { return w.threads() == 0; })) << "the thread did not end";
    EXPECT_EQ(w.host->running_streams(), 0);
    EXPECT_EQ(w.status().eroare, "");
    EXPECT_FALSE(w.live->present());
    EXPECT_EQ(w.host->started_total(), 1);
}

TEST(PcmicWorker, ThresholdChangeNeedsNoRestart) {
    Worker w;
    w.settings.change([](PcMicSettings& s) { s.threshold = 90; });
    start_pc_microphone(w.mic);
    ASSERT_TRUE(w.running());
    w.block(3277);
    EXPECT_FALSE(w.live->last()->inregistreaza);
    set_pc_microphone_threshold(*w.mic, 75);
    w.block(3277);
    EXPECT_TRUE(w.live->last()->inregistreaza);
    EXPECT_EQ(w.live->last()->prag, 75);
    EXPECT_EQ(w.host->started_total(), 1);
}

TEST(PcmicWorker, StopWhileWaitingEndsAtOnce) {
    Worker w(60000);
    w.host->fail_open("Invalid argument");
    start_pc_microphone(w.mic);
    ASSERT_TRUE(eventually([&] { return !w.status().eroare.empty(); }));
    // Waiting out the retry would take a minute; a tenth of it tells the two apart on any
    // machine.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(finish_pc_microphone(*w.mic, 60'000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
}

TEST(PcmicWorker, QuittingFinishesTheOpenClip) {
    Worker w;
    start_pc_microphone(w.mic);
    ASSERT_TRUE(w.running());
    for (int i = 0; i < 35; ++i) w.block(0);
    for (int i = 0; i < 20; ++i) w.block(3277);
    EXPECT_TRUE(finish_pc_microphone(*w.mic, 30'000));
    const fs::path clip = w.dir.path() / "2024-01-01" / "10-00-00_PC_5s_v80.wav";
    ASSERT_TRUE(fs::exists(clip));
    const std::string bytes = test_support::read_file(clip);
    EXPECT_EQ(bytes.size(), 44u + 50 * S * 2);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_TRUE(fs::is_empty(w.dir.path() / ".kroa-partial"));
    // After quitting no start brings the worker back: no thread is even made.
    start_pc_microphone(w.mic);
    EXPECT_EQ(w.threads(), 0);
    EXPECT_EQ(w.host->started_total(), 1);
}

TEST(PcmicWorker, ListsDeviceNames) {
    FakeAudioHost host;
    host.set_devices({dev("1", "Intern"), dev("2", ""), dev("3", "USB"), dev("4", "Intern")}, 0);
    EXPECT_EQ(list_pc_microphones(host), (std::vector<std::string>{"Intern", "USB", "Intern"}));
    host.set_devices({}, std::nullopt);
    EXPECT_TRUE(list_pc_microphones(host).empty());
    host.fail_list("Connection refused");
    EXPECT_TRUE(list_pc_microphones(host).empty());
}

}  // namespace
}  // namespace kroa::pcmic_worker_test

namespace kroa::pcmic_worker_test {
namespace {

// The worker over the real store and live state: what the settings commands change reaches
// it, and the page's live list and listening see the source "PC".
TEST(PcmicWorker, FollowsTheStoredSettingsAndFeedsTheLiveState) {
    test_support::ScopedTz tz("UTC0");
    TempDir dir;
    auto clock = std::make_shared<FakeClock>(local_ms(2024, 1, 1, 10, 0, 0));
    auto store = load_store(dir.path() / "date", std::make_shared<MemorySecretBox>(), *clock);
    ASSERT_TRUE(set_inbox(*store, (dir.path() / "inregistrari").string()).ok());
    ASSERT_TRUE(set_pc_microphone(*store, true, "Microfon A", 10).ok());  // clamped to 20
    auto host = std::make_shared<FakeAudioHost>();
    host->set_devices({{{"a", "Microfon A"}, {2, 48000, SampleFormat::I16}}, dev("b", "Microfon B")}, 1);
    auto live = new_live_state(clock);
    auto mic = new_pc_microphone(store, pc_live_sink(live), host, clock);
    auto pc = [&]() -> std::optional<LiveSource> {
        for (const auto& s : live->list_live_sources())
            if (s.nume == "PC") return s;
        return std::nullopt;
    };
    // One stereo block at 48 kHz; waits until the live list holds its report.
    auto block = [&](int16_t v) {
        clock->advance(100);
        ASSERT_TRUE(host->deliver(flat(2 * 4800, v)));
        ASSERT_TRUE(eventually([&] { return pc() && pc()->ms == clock->now_ms(); }));
    };

    start_pc_microphone(mic);
    ASSERT_TRUE(eventually([&] { return pc_microphone_status(*mic).asculta; }));
    EXPECT_EQ(host->last_opened_id(), "a");
    EXPECT_EQ(mic->threshold.load(), 20u);
    block(328);
    EXPECT_EQ(*pc(), (LiveSource{"PC", 60, true, 20, clock->now_ms(), true}));

    // A listener's first request makes the source send its sound, at 16 kHz.
    const uint64_t seq = live->fetch_live_chunks("PC", 0).first;
    block(328);
    block(328);
    auto [last, samples] = live->fetch_live_chunks("PC", seq);
    EXPECT_EQ(last, seq + 2);
    EXPECT_EQ(samples, std::vector<int16_t>(2 * 1600, 328));

    ASSERT_TRUE(set_pause(*store, clock->now_ms() + 60000).ok());
    block(328);
    EXPECT_EQ(pc()->nivel, -4);
    EXPECT_FALSE(pc()->sunet);
    // The clip cut by the pause lies in the stored recordings folder.
    EXPECT_TRUE(fs::exists(dir.path() / "inregistrari" / "2024-01-01" / "10-00-00_PC_1s_v60.wav"));

    ASSERT_TRUE(set_pc_microphone(*store, false, "Microfon A", 60).ok());
    start_pc_microphone(mic);
    EXPECT_FALSE(pc_microphone_status(*mic).asculta);
    EXPECT_FALSE(pc().has_value());
    EXPECT_TRUE(eventually([&] { return host->running_streams() == 0; }));
    EXPECT_FALSE(pc().has_value());
    finish_pc_microphone(*mic, 30'000);
}

}  // namespace
}  // namespace kroa::pcmic_worker_test
