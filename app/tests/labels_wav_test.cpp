#include <gtest/gtest.h>

#include "labels/wav.hpp"
#include "support/labels_test_wav.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::data_chunk;
using test_support::fmt_chunk;
using test_support::riff;
using test_support::wav16;
using namespace std::string_literals;  // literals with zero bytes in them

TEST(LabelsWav, RefusedFilesSayWhy) {
    struct Case {
        std::string bytes, error;
    };
    const Case cases[] = {
        {"RIFF", "nu e WAV"},
        {"RIFX\x04\0\0\0WAVEfmt "s, "nu e WAV"},
        {riff(""), "fara date"},
        {riff("LIST\x02\0\0\0ab"s), "fara date"},                    // no data chunk at all
        {riff(data_chunk({1, 2}, 4) + fmt_chunk(1, 16'000, 16)), "format 0 biti, 0 canale, 0 Hz"},
        {riff(fmt_chunk(1, 16'000, 24) + data_chunk({1, 2, 3}, 6)), "format 24 biti, 1 canale, 16000 Hz"},
        {riff(fmt_chunk(1, 16'000, 8) + data_chunk({1}, 2)), "format 8 biti, 1 canale, 16000 Hz"},
        {riff(fmt_chunk(1, 6'000, 16) + data_chunk({1}, 2)), "format 16 biti, 1 canale, 6000 Hz"},
        {riff(fmt_chunk(0, 16'000, 16) + data_chunk({1}, 2)), "format 16 biti, 0 canale, 16000 Hz"},
    };
    for (const Case& c : cases) {
        auto r = decode_wav_mono16k(c.bytes);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(LabelsWav, SamplesAreAveragedResampledAndScaled) {
    // Stereo frames averaged with truncation toward zero.
    auto stereo = decode_wav_mono16k(wav16({101, -100, -101, 100, 32767, 32767, -32768, -32768}, 2));
    ASSERT_TRUE(stereo.ok()) << stereo.error();
    EXPECT_EQ(*stereo, (std::vector<float>{0.0f, 0.0f, 32767.0f / 32768.0f, -1.0f}));
    // 8 kHz: every sample twice; 48 kHz: means of three.
    EXPECT_EQ(*decode_wav_mono16k(wav16({16384, -8192}, 1, 8'000)),
              (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f}));
    EXPECT_EQ(*decode_wav_mono16k(wav16({3, 3, 6, 0, 0, -3}, 1, 48'000)),
              (std::vector<float>{4.0f / 32768.0f, -1.0f / 32768.0f}));
}

TEST(LabelsWav, ChunkWalkAndDataLength) {
    const std::string fmt = fmt_chunk(1, 16'000, 16);
    struct Case {
        std::string bytes;
        std::vector<float> samples;
    };
    const float one = 1.0f / 32768.0f;
    const Case cases[] = {
        // Declared longer than the file: to the end of the file.
        {riff(fmt + data_chunk({1, 2, 3}, 1000)), {one, 2 * one, 3 * one}},
        // Declared 0: to the end of the file.
        {riff(fmt + data_chunk({1, 2}, 0)), {one, 2 * one}},
        // An odd chunk is followed by a pad byte; a trailing half frame is dropped.
        {riff("LIST\x03\0\0\0abc\0"s + fmt + data_chunk({5}, 2) + "\x07"), {5 * one}},
        // A later fmt chunk overrides an earlier one.
        {riff(fmt_chunk(2, 8'000, 8) + fmt + data_chunk({4}, 2)), {4 * one}},
        // Only the first data chunk counts.
        {riff(fmt + data_chunk({9}, 2) + data_chunk({1, 1}, 4)), {9 * one}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto r = decode_wav_mono16k(cases[i].bytes);
        ASSERT_TRUE(r.ok()) << i << ": " << r.error();
        EXPECT_EQ(*r, cases[i].samples) << i;
    }
}

TEST(LabelsWav, FileThatCannotBeReadGivesTheSystemText) {
    test_support::TempDir dir;
    auto r = read_wav_mono16k((dir / "absent.wav").string());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();
    test_support::write_file(dir / "ok.wav", wav16({1, 2}));
    EXPECT_EQ(read_wav_mono16k((dir / "ok.wav").string())->size(), 2u);
}

}  // namespace
}  // namespace kroa
