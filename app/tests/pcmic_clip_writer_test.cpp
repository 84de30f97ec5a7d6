#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <sstream>
#include <thread>

#include "pcmic/clip_writer.hpp"
#include "store/level_row.hpp"
#include "store/recording_name.hpp"
#include "support/clock_fake.hpp"
#include "support/pcmic_support.hpp"

// A namespace of its own: the rates and levels here differ between the pcmic tests.
namespace kroa::pcmic_clip_writer_test {
namespace {

using test_support::FakeClock;
using test_support::local_ms;
using test_support::read_file;
using test_support::ScopedTz;
using test_support::TempDir;
namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr std::size_t S = kRate / 10;

struct Writer {
    ScopedTz tz{"UTC0"};
    TempDir dir;
    FakeClock clock;
    std::vector<std::optional<std::string>> reports;
    PcClipWriter w{dir.path(), kRate, clock, [this](const std::optional<std::string>& e) { reports.push_back(e); }};
};

std::vector<fs::path> files_in(const fs::path& d) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(d, ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PcmicClipWriter, FilesAClipWithItsHeaderAndName) {
    Writer t;
    const int64_t start = local_ms(2024, 3, 9, 21, 4, 9) + 250;
    std::vector<int16_t> pre(30 * S);
    for (std::size_t i = 0; i < pre.size(); ++i) pre[i] = static_cast<int16_t>(static_cast<int>(i % 1000) - 500);
    t.w.open_pc_clip(start, pre);
    const fs::path staging = t.dir.path() / ".kroa-partial" / ("pc-" + std::to_string(start) + ".wav.part");
    ASSERT_TRUE(fs::exists(staging));
    EXPECT_EQ(read_file(staging).substr(0, 44), std::string(44, '\0'));
    for (int b = 0; b < 91; ++b) t.w.write_pc_clip_samples(test_support::flat(S, static_cast<int16_t>(-b)));
    t.w.finish_pc_clip(start, 71);

    EXPECT_FALSE(fs::exists(staging));
    const fs::path filed = t.dir.path() / "2024-03-09" / "21-04-09_PC_12s_v71.wav";
    ASSERT_TRUE(fs::exists(filed)) << testing::PrintToString(files_in(t.dir.path() / "2024-03-09"));
    const std::string bytes = read_file(filed);
    ASSERT_EQ(bytes.size(), 44u + 1'161'600u);
    const unsigned char expected[44] = {
        'R', 'I', 'F', 'F', 164, 185, 17, 0,  'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
        1,   0,   128, 187, 0,   0,   0,  119, 1,   0,   2,   0,   16,  0,   'd', 'a', 't', 'a', 128, 185, 17, 0};
    EXPECT_EQ(bytes.substr(0, 44), std::string(reinterpret_cast<const char*>(expected), 44));
    // Pre-roll first, then the blocks, little-endian.
    auto sample = [&](std::size_t i) {
        return static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 2 * i]) |
                                    static_cast<uint8_t>(bytes[45 + 2 * i]) << 8);
    };
    EXPECT_EQ(sample(0), -500);
    EXPECT_EQ(sample(999), 499);
    EXPECT_EQ(sample(30 * S), 0);
    EXPECT_EQ(sample(30 * S + 90 * S), -90);
    ASSERT_EQ(t.reports.size(), 1u);
    EXPECT_FALSE(t.reports[0].has_value());
    // The day view reads the clip back from its name.
    auto parsed = parse_recording_name(filed.filename().string());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, (RecordingName{"21:04:09", "PC", 21 * 3600 + 4 * 60 + 9, 12, 71}));
}

TEST(PcmicClipWriter, HeaderFieldsFollowLengthAndRate) {
    struct Case {
        uint64_t data;
        uint32_t rate;
    } cases[] = {{0, 8000}, {2, 44100}, {0xFFFFFFF0ull, 16000}, {0x100000000ull + 10, 48000}};
    for (const auto& c : cases) {
        auto h = wav_header(c.data, c.rate);
        auto u32 = [&](int o) { return uint32_t(h[o]) | uint32_t(h[o + 1]) << 8 | uint32_t(h[o + 2]) << 16 | uint32_t(h[o + 3]) << 24; };
        EXPECT_EQ(u32(4), static_cast<uint32_t>(c.data + 36)) << c.data;  // wraps at 32 bits
        EXPECT_EQ(u32(24), c.rate);
        EXPECT_EQ(u32(28), c.rate * 2);
        EXPECT_EQ(u32(40), static_cast<uint32_t>(c.data));
    }
}

TEST(PcmicClipWriter, SecondsRoundDownButNeverZero) {
    struct Case {
        std::size_t samples;
        const char* seconds;
    } cases[] = {{0, "1s"}, {1, "1s"}, {kRate - 1, "1s"}, {kRate, "1s"}, {2 * kRate - 1, "1s"}, {2 * kRate, "2s"}};
    for (const auto& c : cases) {
        Writer t;
        const int64_t start = local_ms(2024, 1, 2, 3, 4, 5);
        t.w.open_pc_clip(start, {});
        t.w.write_pc_clip_samples(test_support::flat(c.samples, 9));
        t.w.finish_pc_clip(start, 60);
        EXPECT_TRUE(fs::exists(t.dir.path() / "2024-01-02" / (std::string("03-04-05_PC_") + c.seconds + "_v60.wav")))
            << c.samples;
    }
}

TEST(PcmicClipWriter, ClipBeforeMidnightStaysInItsDay) {
    Writer t;
    const int64_t start = local_ms(2024, 12, 31, 23, 59, 58);
    t.clock.set_wall(start + 60'000);  // ends well into the new year
    t.w.open_pc_clip(start, {});
    t.w.write_pc_clip_samples(test_support::flat(3 * kRate, 100));
    t.w.finish_pc_clip(start, 80);
    EXPECT_TRUE(fs::exists(t.dir.path() / "2024-12-31" / "23-59-58_PC_3s_v80.wav"));
    EXPECT_FALSE(fs::exists(t.dir.path() / "2025-01-01"));
}

TEST(PcmicClipWriter, TakenNamesGetANumberAndAreNeverReplaced) {
    Writer t;
    const int64_t start = local_ms(2024, 5, 6, 7, 8, 9);
    const fs::path day = t.dir.path() / "2024-05-06";
    fs::create_directories(day);
    std::ofstream(day / "07-08-09_PC_1s_v70.wav") << "first";
    for (int k = 0; k < 3; ++k) {
        t.w.open_pc_clip(start, {});
        t.w.write_pc_clip_samples(test_support::flat(100, static_cast<int16_t>(k)));
        t.w.finish_pc_clip(start, 70);
    }
    EXPECT_EQ(files_in(day), (std::vector<fs::path>{"07-08-09_PC_1s_v70 (2).wav", "07-08-09_PC_1s_v70 (3).wav",
                                                   "07-08-09_PC_1s_v70 (4).wav", "07-08-09_PC_1s_v70.wav"}));
    EXPECT_EQ(read_file(day / "07-08-09_PC_1s_v70.wav"), "first");
    EXPECT_EQ(read_file(day / "07-08-09_PC_1s_v70 (3).wav")[44], 1);
    EXPECT_EQ(parse_recording_name("07-08-09_PC_1s_v70 (3).wav")->durata, 1u);
    EXPECT_TRUE(files_in(t.dir.path() / ".kroa-partial").empty());
}

TEST(PcmicClipWriter, LevelLogGetsOneHeaderAndDayRows) {
    Writer t;
    t.w.write_level_row(local_ms(2024, 7, 1, 23, 58, 0), 42, 77, 9);
    t.w.write_level_row(local_ms(2024, 7, 1, 23, 59, 0), 0, 100, 600);  // written at 00:00
    t.w.write_level_row(local_ms(2024, 7, 2, 0, 0, 0), 5, 6, 0);
    EXPECT_EQ(read_file(t.dir.path() / "2024-07-01" / "niveluri_PC.csv"),
              "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n23:58;42;77;9\r\n23:59;0;100;600\r\n");
    EXPECT_EQ(read_file(t.dir.path() / "2024-07-02" / "niveluri_PC.csv"),
              "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n00:00;5;6;0\r\n");
    // The day view reads the rows back as written.
    std::istringstream rows(read_file(t.dir.path() / "2024-07-01" / "niveluri_PC.csv"));
    std::vector<LevelPoint> points;
    for (std::string line; std::getline(rows, line);)
        if (auto p = parse_level_row(line)) points.push_back(*p);
    EXPECT_EQ(points, (std::vector<LevelPoint>{{23 * 60 + 58, 42, 77, 9}, {23 * 60 + 59, 0, 100, 600}}));
    // An existing log, even an empty one, gets no header.
    fs::create_directories(t.dir.path() / "2024-07-03");
    std::ofstream(t.dir.path() / "2024-07-03" / "niveluri_PC.csv");
    t.w.write_level_row(local_ms(2024, 7, 3, 8, 1, 0), 1, 2, 3);
    EXPECT_EQ(read_file(t.dir.path() / "2024-07-03" / "niveluri_PC.csv"), "08:01;1;2;3\r\n");
}

TEST(PcmicClipWriter, TwoWritersAppendWholeRows) {
    // Two runs overlap for a moment after a restart and share the day's log.
    Writer t;
    PcClipWriter other(t.dir.path(), kRate, t.clock);
    const int64_t m = local_ms(2024, 8, 8, 12, 0, 0);
    std::thread a([&] {
        for (int i = 0; i < 300; ++i) t.w.write_level_row(m, 11, 11, 11);
    });
    std::thread b([&] {
        for (int i = 0; i < 300; ++i) other.write_level_row(m, 22, 22, 22);
    });
    a.join();
    b.join();
    std::istringstream in(read_file(t.dir.path() / "2024-08-08" / "niveluri_PC.csv"));
    std::string line;
    int header = 0, rows11 = 0, rows22 = 0;
    while (std::getline(in, line)) {
        if (line == "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r")
            ++header;
        else if (line == "12:00;11;11;11\r")
            ++rows11;
        else if (line == "12:00;22;22;22\r")
            ++rows22;
        else
            ADD_FAILURE() << "torn line: " << line;
    }
    EXPECT_EQ(header, 1);
    EXPECT_EQ(rows11, 300);
    EXPECT_EQ(rows22, 300);
}

TEST(PcmicClipWriter, FailuresAreReportedUntilAClipIsFiled) {
    Writer t;
    const fs::path blocked = t.dir.path() / "fisier";
    std::ofstream(blocked) << "x";
    t.w.set_inbox(blocked);  // a file where the recordings folder should be
    const int64_t start = local_ms(2024, 2, 2, 2, 2, 2);
    t.w.open_pc_clip(start, test_support::flat(10, 1));
    EXPECT_FALSE(t.w.has_clip());
    t.w.write_pc_clip_samples(test_support::flat(10, 1));
    t.w.finish_pc_clip(start, 70);  // nothing open: nothing to do
    t.w.write_level_row(start, 1, 1, 1);
    ASSERT_EQ(t.reports.size(), 2u);
    for (const auto& r : t.reports) {
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(r->starts_with("scriere|")) << *r;
        EXPECT_NE(r->find("(os error "), std::string::npos) << *r;
    }
    t.w.set_inbox(t.dir.path() / "bun");
    t.w.open_pc_clip(start, {});
    t.w.finish_pc_clip(start, 70);
    ASSERT_EQ(t.reports.size(), 3u);
    EXPECT_FALSE(t.reports[2].has_value());
    EXPECT_TRUE(fs::exists(t.dir.path() / "bun" / "2024-02-02" / "02-02-02_PC_1s_v70.wav"));
}

TEST(PcmicClipWriter, FailedBlockWriteLosesTheClipButKeepsItsStagingFile) {
    Writer t;
    const int64_t start = local_ms(2024, 2, 3, 4, 5, 6);
    t.w.open_pc_clip(start, test_support::flat(100, 1));
    ASSERT_TRUE(t.w.has_clip());
    // A file size limit makes the next write fail with EFBIG instead of a signal.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    t.w.write_pc_clip_samples(test_support::flat(4800, 2));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(t.w.has_clip());
    t.w.finish_pc_clip(start, 70);
    ASSERT_EQ(t.reports.size(), 1u);
    ASSERT_TRUE(t.reports[0].has_value());
    EXPECT_EQ(*t.reports[0], "scriere|" + std::string(strerror(EFBIG)) + " (os error " + std::to_string(EFBIG) + ")");
    const fs::path staging = t.dir.path() / ".kroa-partial" / ("pc-" + std::to_string(start) + ".wav.part");
    ASSERT_TRUE(fs::exists(staging));
    EXPECT_EQ(read_file(staging).substr(0, 44), std::string(44, '\0'));
    EXPECT_FALSE(fs::exists(t.dir.path() / "2024-02-03"));
}

}  // namespace
}  // namespace kroa::pcmic_clip_writer_test
