// The PC microphone against a real sound server: a PulseAudio daemon of the test's own,
// with a silent output whose monitor is remapped into the default input, and speech played
// into it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "pcmic/capture.hpp"
#include "pcmic/pc_microphone.hpp"
#include "platform/audio_pulse.hpp"
#include "support/local_time.hpp"
#include "support/pcmic_support.hpp"

extern char** environ;

namespace kroa {
namespace {

using test_support::eventually;
using test_support::FakeLiveSink;
using test_support::read_file;
using test_support::SettingsBox;
using test_support::TempDir;
namespace fs = std::filesystem;

std::string find_program(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        fs::path p = fs::path(dir) / name;
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return "";
}

// Starts argv with extra environment, its output appended to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra, const fs::path& log) {
    std::vector<std::string> env_text(env_extra);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp, args;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy(argv);
    for (auto& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int run(const std::vector<std::string>& argv, const fs::path& log) {
    pid_t pid = spawn(argv, {}, log);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Silent outputs, and inputs remapped from their monitors.
const std::vector<std::string> kOutputsAndInputs = {
    "module-null-sink sink_name=kroa_test format=s16le rate=44100 channels=2 "
    "sink_properties=device.description=KroaTestSink",
    "module-null-sink sink_name=kroa_wide format=s32le rate=48000 channels=1 "
    "sink_properties=device.description=KroaWideSink",
    "module-remap-source source_name=kroa_mic master=kroa_test.monitor source_properties=device.description=KroaTestMic",
    "module-remap-source source_name=kroa_wide_mic master=kroa_wide.monitor "
    "source_properties=device.description=KroaWideMic",
};

class PulseServer {
public:
    explicit PulseServer(const std::vector<std::string>& modules = kOutputsAndInputs) {
        socket_ = dir_.path() / "native";
        const std::string daemon = find_program("pulseaudio");
        if (daemon.empty()) return;
        fs::create_directories(dir_.path() / "config");
        std::vector<std::string> argv = {daemon, "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                                         "--realtime=no", "--high-priority=no", "--log-target=stderr",
                                         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()};
        for (const std::string& m : modules) argv.push_back("--load=" + m);
        pid_ = spawn(argv,
                     {"HOME=" + dir_.path().string(), "XDG_RUNTIME_DIR=" + dir_.path().string(),
                      "XDG_CONFIG_HOME=" + (dir_.path() / "config").string()},
                     log());
        if (const char* old = getenv("PULSE_SERVER")) old_server_ = old;
        setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    }
    ~PulseServer() {
        if (old_server_)
            setenv("PULSE_SERVER", old_server_->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }
    fs::path log() const { return dir_.path() / "pulseaudio.log"; }
    const fs::path& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    fs::path socket_;
    pid_t pid_ = -1;
    std::optional<std::string> old_server_;
};

// Real time moved to a fixed local day and time, so the run never meets a day's end.
class ShiftedClock final : public Clock {
public:
    explicit ShiftedClock(int64_t start_ms) : offset_(start_ms - SystemClock().now_ms()) {}
    int64_t now_ms() const override { return real_.now_ms() + offset_; }
    int64_t mono_ms() const override { return real_.mono_ms(); }

private:
    SystemClock real_;
    int64_t offset_;
};

int second_of_day(const std::tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

// One row of a level log: its minute (of the day) and its three figures.
struct LevelRow {
    int minute;
    unsigned average, maximum, loud;
};

// The whole rows of a level log so far; a row still being appended is left for the next
// reading. Anything else than whole rows under the header fails.
std::vector<LevelRow> level_rows(const fs::path& file) {
    std::vector<LevelRow> rows;
    const std::string log = read_file(file);  // empty while there is no file
    const std::string header = "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n";
    if (log.size() < header.size()) {
        EXPECT_TRUE(header.starts_with(log)) << log;
        return rows;
    }
    EXPECT_TRUE(log.starts_with(header)) << log;
    for (std::size_t at = header.size(), end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = log.substr(at, end - at);
        int hh, mm, used = 0;
        LevelRow r{};
        if (std::sscanf(line.c_str(), "%2d:%2d;%u;%u;%u%n", &hh, &mm, &r.average, &r.maximum, &r.loud, &used) != 5 ||
            static_cast<std::size_t>(used) != line.size()) {
            ADD_FAILURE() << "not a row: " << line;
            break;
        }
        r.minute = hh * 60 + mm;
        rows.push_back(r);
    }
    return rows;
}

// Samples and rate of a PCM WAV file with the plain 44-byte header espeak-ng writes.
std::pair<std::size_t, uint32_t> wav_frames(const std::string& bytes) {
    auto u32 = [&](std::size_t o) {
        return uint32_t(uint8_t(bytes[o])) | uint32_t(uint8_t(bytes[o + 1])) << 8 |
               uint32_t(uint8_t(bytes[o + 2])) << 16 | uint32_t(uint8_t(bytes[o + 3])) << 24;
    };
    const uint16_t channels = uint16_t(uint8_t(bytes[22]) | uint8_t(bytes[23]) << 8);
    return {u32(40) / 2 / channels, u32(24)};
}

TEST(PcmicPulse, RecordsSpeechFromTheDefaultInput) {
    const std::string paplay = find_program("paplay"), pactl = find_program("pactl"),
                      espeak = find_program("espeak-ng");
    ASSERT_FALSE(paplay.empty() || pactl.empty() || espeak.empty())
        << "pulseaudio-utils and espeak-ng are needed (scripts/install-deps.sh)";
    PulseServer server;
    ASSERT_TRUE(server.started()) << "pulseaudio is needed (scripts/install-deps.sh)";
    AudioHost& host = *pulse_audio_host();
    ASSERT_TRUE(eventually([&] { return host.list_inputs().ok(); }, 10000)) << read_file(server.log());
    ASSERT_EQ(run({pactl, "set-default-source", "kroa_mic"}, server.log()), 0) << read_file(server.log());

    // Inputs are the sources that are not monitors, by description.
    EXPECT_EQ(list_pc_microphones(host), (std::vector<std::string>{"KroaTestMic", "KroaWideMic"}));
    auto def = host.default_input();
    ASSERT_TRUE(def.ok()) << def.error();
    ASSERT_TRUE(def->has_value());
    EXPECT_EQ((*def)->id, "kroa_mic");
    EXPECT_EQ((*def)->name, "KroaTestMic");
    struct ConfigCase {
        const char* source;
        AudioConfig config;
    } configs[] = {{"kroa_mic", {2, 44100, SampleFormat::I16}}, {"kroa_wide_mic", {1, 48000, SampleFormat::F32}}};
    for (const auto& c : configs) {
        auto cfg = host.default_config({c.source, ""});
        ASSERT_TRUE(cfg.ok()) << cfg.error();
        EXPECT_EQ(cfg->channels, c.config.channels) << c.source;
        EXPECT_EQ(cfg->rate, c.config.rate) << c.source;
        EXPECT_EQ(cfg->format, c.config.format) << c.source;
    }
    for (const char* source : {"nimic", "kroa_test.monitor"}) EXPECT_FALSE(host.default_config({source, ""}).ok()) << source;

    const fs::path speech = server.dir() / "speech.wav";
    ASSERT_EQ(run({espeak, "-w", speech.string(), "Kroa asculta. Unu, doi, trei, patru."}, server.log()), 0);
    const auto [frames, speech_rate] = wav_frames(read_file(speech));
    const double speech_s = static_cast<double>(frames) / speech_rate;
    ASSERT_GT(speech_s, 1.5);

    // The worker starts at 12:00:35 of a fixed day, so the minute usually ends soon after the
    // clip; what is checked below holds wherever the minute's end falls.
    auto clock = std::make_shared<ShiftedClock>(test_support::local_ms(2024, 5, 1, 12, 0, 35));
    TempDir inbox;
    SettingsBox settings{PcMicSettings{true, "", 40, {}, 0, inbox.path()}};
    auto live = std::make_shared<FakeLiveSink>();
    auto mic = new_pc_microphone({settings.source(), live, pulse_audio_host(), clock, 5000});
    start_pc_microphone(mic);
    ASSERT_TRUE(eventually([&] { return pc_microphone_status(*mic).asculta; }, 10000))
        << pc_microphone_status(*mic).eroare;
    EXPECT_EQ(pc_microphone_status(*mic).microfon, "KroaTestMic");
    ASSERT_TRUE(eventually([&] { return live->update_count() > 0; }));
    EXPECT_EQ(live->last()->nivel, 0);  // nothing plays: digital silence

    // The 3 s before a clip's start: wait until the worker has judged 3.5 s of blocks.
    const std::size_t heard = live->update_count();
    ASSERT_TRUE(eventually([&] { return live->update_count() >= heard + 35; }));
    ASSERT_EQ(run({paplay, "--device=kroa_test", speech.string()}, server.log()), 0) << read_file(server.log());

    const fs::path day = inbox.path() / "2024-05-01";
    auto clips = [&] {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(day, ec))
            if (e.path().extension() == ".wav") out.push_back(e.path());
        return out;
    };
    // A minute's row comes at its end: no row read at some instant names the minute that
    // instant is in, or a later one.
    const fs::path levels = day / "niveluri_PC.csv";
    auto rows_read = [&] {
        std::vector<LevelRow> rows = level_rows(levels);
        const int now_minute = second_of_day(clock->local(clock->now_ms())) / 60;
        for (const LevelRow& r : rows) EXPECT_LT(r.minute, now_minute) << "a row before its minute ended";
        return rows;
    };
    ASSERT_TRUE(eventually([&] { return !clips().empty(); }, 20000));
    rows_read();

    // 3 s of pre-roll, the speech, and the 6 s of quiet that end a clip.
    const std::vector<fs::path> filed = clips();
    ASSERT_EQ(filed.size(), 1u);
    const std::string name = filed[0].filename().string();
    int hh, mm, ss, seconds, peak, used = 0;
    ASSERT_EQ(std::sscanf(name.c_str(), "%2d-%2d-%2d_PC_%ds_v%d.wav%n", &hh, &mm, &ss, &seconds, &peak, &used), 5);
    EXPECT_EQ(static_cast<std::size_t>(used), name.size()) << name;
    const double expected_s = 3.0 + speech_s + 6.0;
    EXPECT_NEAR(seconds, expected_s, 1.0) << name;
    EXPECT_GE(peak, 40);
    const std::string clip = read_file(filed[0]);
    ASSERT_GT(clip.size(), 44u);
    EXPECT_EQ(clip.substr(0, 4), "RIFF");
    const auto [clip_frames, clip_rate] = wav_frames(clip);
    EXPECT_EQ(clip_rate, 44100u);
    EXPECT_EQ(clip.size(), 44 + 2 * clip_frames);
    EXPECT_NEAR(static_cast<double>(clip_frames) / clip_rate, expected_s, 1.0);

    // The clip's own stamps say which minutes heard the sound: wait for the row of the minute
    // it ended in (at most a minute away).
    // The name's times are whole seconds, so the clip may end up to two seconds later.
    const int clip_start = hh * 3600 + mm * 60 + ss, clip_end = clip_start + seconds + 2;
    std::vector<LevelRow> rows;
    ASSERT_TRUE(eventually(
        [&] {
            rows = rows_read();
            return !rows.empty() && rows.back().minute >= clip_end / 60;
        },
        75000))
        << read_file(levels);
    // One row a minute, from before the clip began.
    EXPECT_LE(rows.front().minute, clip_start / 60);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].minute, rows[i - 1].minute + 1) << read_file(levels);
    unsigned maximum = 0, loud = 0;
    for (const LevelRow& r : rows) {
        EXPECT_LE(r.average, r.maximum);
        maximum = std::max(maximum, r.maximum);
        loud += r.loud;
        // A minute the clip does not reach heard only silence.
        if ((r.minute + 1) * 60 <= clip_start || r.minute * 60 >= clip_end) {
            EXPECT_LT(r.maximum, 40u) << r.minute;
            EXPECT_EQ(r.loud, 0u) << r.minute;
        }
    }
    EXPECT_GE(maximum, 40u);
    EXPECT_GT(loud, 5u);
    EXPECT_LE(loud, static_cast<unsigned>(speech_s * 10) + 2);
    std::printf("speech %.2f s, clip %s (%.2f s), %zu row(s), last %02d:%02d\n", speech_s, name.c_str(),
                static_cast<double>(clip_frames) / clip_rate, rows.size(), rows.back().minute / 60,
                rows.back().minute % 60);

    EXPECT_TRUE(finish_pc_microphone(*mic, 3000));
    EXPECT_EQ(clips().size(), 1u);
}

TEST(PcmicPulse, MissingDeviceAndMissingServer) {
    {
        PulseServer server;
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(eventually([&] { return pulse_audio_host()->list_inputs().ok(); }, 10000));
        SettingsBox settings{PcMicSettings{true, "Nimic", 60, {}, 0, server.dir()}};
        auto mic = new_pc_microphone({settings.source(), std::make_shared<FakeLiveSink>(), pulse_audio_host(),
                                      std::make_shared<SystemClock>(), 60000});
        start_pc_microphone(mic);
        EXPECT_TRUE(eventually([&] { return pc_microphone_status(*mic).eroare == "lipsa|Nimic"; }, 10000))
            << pc_microphone_status(*mic).eroare;
        EXPECT_TRUE(finish_pc_microphone(*mic, 3000));
    }
    // No server at all: the library's own message, and an empty device list.
    TempDir nowhere;
    setenv("PULSE_SERVER", ("unix:" + (nowhere.path() / "none").string()).c_str(), 1);
    auto list = pulse_audio_host()->list_inputs();
    unsetenv("PULSE_SERVER");
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error(), "Connection refused");
}

// An output's monitor carries what the PC plays, not a room: with no other source there is
// no input, and the worker says so instead of filing the PC's own sound as noises.
TEST(PcmicPulse, AMonitorIsNeverAnInput) {
    PulseServer server({kOutputsAndInputs[0]});
    ASSERT_TRUE(server.started());
    AudioHost& host = *pulse_audio_host();
    ASSERT_TRUE(eventually([&] { return host.list_inputs().ok(); }, 10000)) << read_file(server.log());
    EXPECT_EQ(list_pc_microphones(host), std::vector<std::string>{});
    auto def = host.default_input();
    ASSERT_TRUE(def.ok()) << def.error();
    EXPECT_FALSE(def->has_value()) << (*def)->id;
    EXPECT_FALSE(host.default_config({"kroa_test.monitor", ""}).ok());

    SettingsBox settings{PcMicSettings{true, "", 40, {}, 0, server.dir()}};
    auto mic = new_pc_microphone({settings.source(), std::make_shared<FakeLiveSink>(), pulse_audio_host(),
                                  system_clock(), 60000});
    start_pc_microphone(mic);
    EXPECT_TRUE(eventually([&] { return pc_microphone_status(*mic).eroare == "lipsa|"; }, 10000))
        << pc_microphone_status(*mic).microfon << " " << pc_microphone_status(*mic).eroare;
    EXPECT_FALSE(pc_microphone_status(*mic).asculta);
    EXPECT_TRUE(finish_pc_microphone(*mic, 3000));
}

}  // namespace
}  // namespace kroa
