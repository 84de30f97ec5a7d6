// The PC microphone against a real sound server: a PulseAudio daemon of the test's own,
// with a silent output whose monitor is the default input, and speech played into it.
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

class PulseServer {
public:
    PulseServer() {
        socket_ = dir_.path() / "native";
        const std::string daemon = find_program("pulseaudio");
        if (daemon.empty()) return;
        fs::create_directories(dir_.path() / "config");
        pid_ = spawn({daemon, "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--realtime=no",
                      "--high-priority=no", "--log-target=stderr",
                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string(),
                      "--load=module-null-sink sink_name=kroa_test format=s16le rate=44100 channels=2 "
                      "sink_properties=device.description=KroaTestSink",
                      "--load=module-null-sink sink_name=kroa_wide format=s32le rate=48000 channels=1 "
                      "sink_properties=device.description=KroaWideSink",
                      "--load=module-remap-source source_name=kroa_mic master=kroa_test.monitor "
                      "source_properties=device.description=KroaTestMic"},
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

// Real time shifted so that a minute ends soon after the test starts.
class ShiftedClock final : public Clock {
public:
    explicit ShiftedClock(int64_t offset) : offset_(offset) {}
    int64_t now_ms() const override { return real_.now_ms() + offset_; }
    int64_t mono_ms() const override { return real_.mono_ms(); }

private:
    SystemClock real_;
    int64_t offset_;
};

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
    ASSERT_EQ(run({pactl, "set-default-source", "kroa_test.monitor"}, server.log()), 0) << read_file(server.log());

    // Inputs are the sources that are not monitors, by description.
    EXPECT_EQ(list_pc_microphones(host), (std::vector<std::string>{"KroaTestMic"}));
    auto def = host.default_input();
    ASSERT_TRUE(def.ok()) << def.error();
    ASSERT_TRUE(def->has_value());
    EXPECT_EQ((*def)->id, "kroa_test.monitor");
    EXPECT_EQ((*def)->name, "Monitor of KroaTestSink");
    struct ConfigCase {
        const char* source;
        AudioConfig config;
    } configs[] = {{"kroa_test.monitor", {2, 44100, SampleFormat::I16}},
                   {"kroa_wide.monitor", {1, 48000, SampleFormat::F32}}};
    for (const auto& c : configs) {
        auto cfg = host.default_config({c.source, ""});
        ASSERT_TRUE(cfg.ok()) << cfg.error();
        EXPECT_EQ(cfg->channels, c.config.channels) << c.source;
        EXPECT_EQ(cfg->rate, c.config.rate) << c.source;
        EXPECT_EQ(cfg->format, c.config.format) << c.source;
    }
    EXPECT_FALSE(host.default_config({"nimic", ""}).ok());

    const fs::path speech = server.dir() / "speech.wav";
    ASSERT_EQ(run({espeak, "-w", speech.string(), "Kroa asculta. Unu, doi, trei, patru."}, server.log()), 0);
    const auto [frames, speech_rate] = wav_frames(read_file(speech));
    const double speech_s = static_cast<double>(frames) / speech_rate;
    ASSERT_GT(speech_s, 1.5);

    // The worker starts at second 35 of a minute of its clock.
    const int64_t real = SystemClock().now_ms();
    const int64_t offset = (real / 60000) * 60000 + 35000 - real;
    auto clock = std::make_shared<ShiftedClock>(offset);
    TempDir inbox;
    SettingsBox settings{PcMicSettings{true, "", 40, {}, 0, inbox.path()}};
    auto live = std::make_shared<FakeLiveSink>();
    auto mic = new_pc_microphone({settings.source(), live, pulse_audio_host(), clock, 5000});
    start_pc_microphone(mic);
    ASSERT_TRUE(eventually([&] { return pc_microphone_status(*mic).asculta; }, 10000))
        << pc_microphone_status(*mic).eroare;
    EXPECT_EQ(pc_microphone_status(*mic).microfon, "Monitor of KroaTestSink");
    ASSERT_TRUE(eventually([&] { return live->update_count() > 0; }));
    EXPECT_EQ(live->last()->nivel, 0);  // nothing plays: digital silence

    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // fills the pre-roll
    const std::tm played = clock->local(clock->now_ms());
    ASSERT_EQ(run({paplay, "--device=kroa_test", speech.string()}, server.log()), 0) << read_file(server.log());

    char day_name[16], minute_name[8];
    std::strftime(day_name, sizeof day_name, "%Y-%m-%d", &played);
    std::strftime(minute_name, sizeof minute_name, "%H:%M", &played);
    const fs::path day = inbox.path() / day_name;
    auto clips = [&] {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(day, ec))
            if (e.path().extension() == ".wav") out.push_back(e.path());
        return out;
    };
    ASSERT_TRUE(eventually([&] { return !clips().empty(); }, 20000));
    EXPECT_FALSE(fs::exists(day / "niveluri_PC.csv")) << "the minute's row comes at its end";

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

    ASSERT_TRUE(eventually([&] { return fs::exists(day / "niveluri_PC.csv"); }, 30000));
    const std::string log = read_file(day / "niveluri_PC.csv");
    const std::string header = "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n";
    ASSERT_TRUE(log.starts_with(header)) << log;
    const std::string row = log.substr(header.size());
    unsigned average, maximum, loud;
    used = 0;
    ASSERT_EQ(std::sscanf(row.c_str(), "%*2d:%*2d;%u;%u;%u\r\n%n", &average, &maximum, &loud, &used), 3) << log;
    EXPECT_EQ(static_cast<std::size_t>(used), row.size()) << "one row only: " << log;
    EXPECT_EQ(row.substr(0, 5), minute_name);
    EXPECT_LE(average, maximum);
    EXPECT_GE(maximum, 40u);
    EXPECT_GT(loud, 5u);
    EXPECT_LE(loud, static_cast<unsigned>(speech_s * 10) + 2);
    std::printf("speech %.2f s, clip %s (%.2f s), row %s", speech_s, name.c_str(),
                static_cast<double>(clip_frames) / clip_rate, row.c_str());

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

}  // namespace
}  // namespace kroa
