#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "pcmic/capture.hpp"
#include "pcmic/sound.hpp"
#include "support/audio_fake.hpp"
#include "support/clock_fake.hpp"
#include "support/pcmic_support.hpp"

// A namespace of its own: the rates and levels here differ between the pcmic tests.
namespace kroa::pcmic_capture_test {
namespace {

using test_support::FakeAudioHost;
using test_support::FakeClock;
using test_support::FakeLiveSink;
using test_support::flat;
using test_support::local_ms;
using test_support::read_file;
using test_support::ScopedTz;
using test_support::SettingsBox;
using test_support::TempDir;
namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr std::size_t S = kRate / 10;
constexpr int16_t kLoud = 3277;  // level 80

// One run of the judging part with an injected clock; each buffer is 100 ms of sound
// unless it says otherwise, and the clock moves on by the buffer's length first.
struct Judge {
    explicit Judge(const std::string& inbox_name = "")
        : inbox(inbox_name.empty() ? dir.path() : dir.path() / inbox_name),
          settings(PcMicSettings{true, "", 60, {}, 0, inbox}),
          mic(new_pc_microphone({settings.source(), live, std::make_shared<FakeAudioHost>(), clock, 5000})),
          run(*mic, stop, kRate, inbox) {}

    ScopedTz tz{"UTC0"};
    TempDir dir;
    // Monday 2024-01-01 10:00:00.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(local_ms(2024, 1, 1, 10, 0, 0));
    std::shared_ptr<FakeLiveSink> live = std::make_shared<FakeLiveSink>();
    fs::path inbox;
    SettingsBox settings;
    std::shared_ptr<PcMicrophone> mic;
    StopFlag stop;
    CaptureRun run;

    void buffer(std::size_t n, int16_t v) {
        clock->advance(static_cast<int64_t>(n) * 1000 / kRate);
        const PcMicSettings s = mic->deps.settings();
        run.on_buffer(flat(n, v), s);
        run.follow_inbox(s);
    }
    void blocks(int count, int16_t v) {
        for (int i = 0; i < count; ++i) buffer(S, v);
    }
    fs::path day() const { return dir.path() / "2024-01-01"; }
    std::vector<std::string> clips(const fs::path& folder) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(folder, ec))
            if (e.path().extension() == ".wav") out.push_back(e.path().filename().string());
        return out;
    }
};

Program tuesdays_only() { return Program{true, {Interval{{2}, "00:00", "00:00"}}}; }

TEST(PcmicCapture, LiveLevelShowsWhyItIsNotListening) {
    const int64_t big = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        bool off_schedule;
        int64_t pause_from_now;  // 0: no pause
        int64_t mute_from_now;   // relative to the buffer's time
        int32_t code;            // 0: listening
    } cases[] = {
        {"listening", false, 0, 0, 0},
        {"outside the schedule", true, 0, 0, -2},
        {"paused on the PC", false, 60000, 0, -4},
        {"paused without end", false, big, 0, -4},
        {"pause over", false, -1, 0, 0},
        {"window plays sound", false, 0, 1, -5},
        {"mute ends at its instant", false, 0, 0, 0},
        {"schedule before pause", true, 60000, 1, -2},
        {"pause before mute", false, 60000, 1, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Judge r;
        r.mic->threshold = 70;
        const int64_t at = r.clock->now_ms() + 100;  // the buffer's time
        r.settings.change([&](PcMicSettings& s) {
            if (c.off_schedule) s.program = tuesdays_only();
            if (c.pause_from_now == big)
                s.pause_until = big;
            else if (c.pause_from_now != 0)
                s.pause_until = at + c.pause_from_now;
        });
        r.mic->mute_until = at + c.mute_from_now;
        r.blocks(1, kLoud);
        auto last = r.live->last();
        ASSERT_TRUE(last.has_value());
        if (c.code == 0) {
            EXPECT_EQ(last->nivel, 80);
            EXPECT_TRUE(last->sunet);
            EXPECT_TRUE(last->inregistreaza);
            EXPECT_EQ(r.mic->level.load(), 80);
        } else {
            EXPECT_EQ(last->nivel, c.code);
            EXPECT_FALSE(last->sunet);
            EXPECT_FALSE(last->inregistreaza);
            EXPECT_EQ(r.mic->level.load(), -1);
            EXPECT_FALSE(r.run.detector().recording);
            EXPECT_EQ(r.run.detector().minute_blocks, 0u);
        }
        // The threshold of the last judged block: the cell is read only for blocks.
        EXPECT_EQ(last->prag, c.code == 0 ? 70 : 60);
    }
}

TEST(PcmicCapture, StoppingToListenFinishesTheOpenClip) {
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {{"schedule ends", -2}, {"pause", -4}, {"window plays", -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Judge r;
        r.blocks(40, 0);
        r.blocks(25, kLoud);
        ASSERT_TRUE(r.run.writer().has_clip());
        const int64_t now = r.clock->now_ms();
        if (c.code == -2) r.settings.change([](PcMicSettings& s) { s.program = tuesdays_only(); });
        if (c.code == -4) r.settings.change([&](PcMicSettings& s) { s.pause_until = now + 10000; });
        if (c.code == -5) mute_pc_microphone_for(*r.mic, 3000);
        r.blocks(1, kLoud);
        EXPECT_FALSE(r.run.writer().has_clip());
        // 3 s of pre-roll and 2.5 s of sound, filed at once; the minute's row written.
        EXPECT_EQ(r.clips(r.day()), (std::vector<std::string>{"10-00-01_PC_5s_v80.wav"}));
        EXPECT_EQ(read_file(r.day() / "niveluri_PC.csv"),
                  "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n10:00;76;80;25\r\n");
        EXPECT_EQ(r.live->last()->nivel, c.code);
        EXPECT_EQ(r.mic->level.load(), -1);
    }
}

TEST(PcmicCapture, MuteLastsThreeSecondsAfterTheLastCall) {
    Judge r;
    mute_pc_microphone_for(*r.mic, 3000);
    const int64_t t = r.clock->now_ms();
    r.clock->advance(1000);
    mute_pc_microphone_for(*r.mic, 3000);
    EXPECT_EQ(r.mic->mute_until.load(), t + 4000);
    r.blocks(29, kLoud);  // up to t + 3900
    EXPECT_EQ(r.live->last()->nivel, -5);
    r.blocks(1, kLoud);  // t + 4000
    EXPECT_EQ(r.live->last()->nivel, 80);
}

TEST(PcmicCapture, PauseWithoutAClipKeepsTheMinuteAndPreroll) {
    Judge q;
    q.mic->threshold = 70;
    q.blocks(10, 328);
    ASSERT_FALSE(q.run.detector().recording);
    q.settings.change([&](PcMicSettings& s) { s.pause_until = q.clock->now_ms() + 1001; });
    q.blocks(10, 328);
    EXPECT_EQ(q.run.detector().minute_blocks, 10u);
    EXPECT_EQ(q.run.detector().preroll_fill, 10 * S);
    q.blocks(5, 328);  // listening again in the same minute
    EXPECT_EQ(q.run.detector().minute_blocks, 15u);
    EXPECT_FALSE(fs::exists(q.day() / "niveluri_PC.csv"));
}

TEST(PcmicCapture, BuffersAreCutIntoBlocksAcrossArrivals) {
    Judge r;
    for (int i = 0; i < 9; ++i) r.buffer(S / 10, 100);  // 10 ms buffers
    EXPECT_EQ(r.live->update_count(), 0u);
    r.buffer(S / 10, 100);
    EXPECT_EQ(r.live->update_count(), 1u);
    r.buffer(S + S / 2, 100);  // one block and a half
    EXPECT_EQ(r.live->update_count(), 2u);
    r.buffer(S / 2, 100);
    EXPECT_EQ(r.live->update_count(), 3u);
    EXPECT_EQ(r.run.detector().minute_blocks, 3u);
    // Sound goes live only while somebody listens, as whole blocks at the device rate.
    EXPECT_TRUE(r.live->pushed().empty());
    r.live->set_listened(true);
    r.blocks(2, 100);
    EXPECT_EQ(r.live->pushed(), (std::vector<std::pair<std::size_t, uint32_t>>{{S, kRate}, {S, kRate}}));
}

TEST(PcmicCapture, ThresholdCellIsReadBeforeEveryBlock) {
    Judge r;
    r.mic->threshold = 90;
    r.blocks(1, kLoud);
    EXPECT_FALSE(r.live->last()->inregistreaza);
    EXPECT_EQ(r.live->last()->prag, 90);
    set_pc_microphone_threshold(*r.mic, 80);
    r.blocks(1, kLoud);
    EXPECT_TRUE(r.live->last()->inregistreaza);
    EXPECT_EQ(r.live->last()->prag, 80);
}

TEST(PcmicCapture, NewRecordingsFolderIsTakenBetweenClips) {
    Judge r;
    const fs::path second = r.dir.path() / "altul";
    r.blocks(1, kLoud);
    r.settings.change([&](PcMicSettings& s) { s.inbox = second; });
    r.blocks(61, 0);  // the clip ends in the folder where it began
    EXPECT_EQ(r.clips(r.day()).size(), 1u);
    EXPECT_EQ(r.run.writer().inbox(), second);
    r.clock->advance(60000);
    r.blocks(1, kLoud);  // the minute's row and the next clip go to the new folder
    r.run.close();
    EXPECT_EQ(r.clips(second / "2024-01-01").size(), 1u);
    EXPECT_TRUE(fs::exists(second / "2024-01-01" / "niveluri_PC.csv"));
    EXPECT_FALSE(fs::exists(r.day() / "niveluri_PC.csv"));
}

TEST(PcmicCapture, WriteFailureShowsInTheStatusUntilAClipIsFiled) {
    Judge r("fisier");
    std::ofstream(r.dir.path() / "fisier") << "x";  // a file where the folder should be
    r.blocks(1, kLoud);
    r.blocks(60, 0);
    const std::string e = pc_microphone_status(*r.mic).eroare;
    EXPECT_TRUE(e.starts_with("scriere|")) << e;
    r.settings.change([&](PcMicSettings& s) { s.inbox = r.dir.path() / "bun"; });
    r.blocks(1, 0);
    r.blocks(1, kLoud);
    EXPECT_TRUE(pc_microphone_status(*r.mic).eroare.starts_with("scriere|"));
    r.blocks(60, 0);
    EXPECT_EQ(pc_microphone_status(*r.mic).eroare, "");
    EXPECT_EQ(r.clips(r.dir.path() / "bun" / "2024-01-01").size(), 1u);
}

TEST(PcmicCapture, CallbackDownmixesAndQueues) {
    auto ch = std::make_shared<SoundChannel>(kSoundChannelCapacity);
    // 44.1 kHz stereo float: left 1.0, right 0.0.
    std::vector<float> f(2 * 4410);
    for (std::size_t i = 0; i < f.size(); i += 2) f[i] = 1.0f;
    mic_data_callback(ch, {2, 44100, SampleFormat::F32})(f.data(), f.size() * sizeof(float));
    auto got = ch->receive_for(0);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 4410u);
    EXPECT_EQ(got->front(), 16383);
    EXPECT_EQ(got->back(), 16383);

    // Bytes that do not start on a sample boundary are still read right.
    std::vector<unsigned char> raw(1 + 3 * sizeof(int16_t));
    const int16_t mono[3] = {-7, 300, 32767};
    std::memcpy(raw.data() + 1, mono, sizeof mono);
    mic_data_callback(ch, {1, 16000, SampleFormat::I16})(raw.data() + 1, sizeof mono);
    EXPECT_EQ(ch->receive_for(0), (std::vector<int16_t>{-7, 300, 32767}));

    const uint16_t u[2] = {0, 65535};
    mic_data_callback(ch, {1, 8000, SampleFormat::U16})(u, sizeof u);
    EXPECT_EQ(ch->receive_for(0), (std::vector<int16_t>{-32768, 32767}));
    EXPECT_FALSE(ch->receive_for(0).has_value());

    EXPECT_FALSE(mic_data_callback(ch, {1, 8000, SampleFormat::I32}));
}

TEST(PcmicCapture, FullChannelDropsInsteadOfWaiting) {
    SoundChannel ch(kSoundChannelCapacity);
    int sent = 0;
    for (int i = 0; i < 1100; ++i) sent += ch.try_send(std::vector<int16_t>{static_cast<int16_t>(i)});
    EXPECT_EQ(sent, 1024);
    EXPECT_EQ(ch.receive_for(0), (std::vector<int16_t>{0}));
    EXPECT_TRUE(ch.try_send({5}));
}

}  // namespace
}  // namespace kroa::pcmic_capture_test
