#include <gtest/gtest.h>

#include "base/decimal.hpp"
#include "store/clip_name.hpp"
#include "store/recording_name.hpp"

namespace kroa {
namespace {

TEST(StoreMediaNames, RecordingNamesAreRead) {
    struct Case {
        const char* name;
        RecordingName want;
    };
    const Case cases[] = {
        {"07-05-09_PC_12s_v64.wav", {"07:05:09", "PC", 25509, 12, 64}},
        {"07-05-09_Tel_v2_3s_v50 (2).wav", {"07:05:09", "Tel_v2", 25509, 3, 50}},
        {"14-03-07_Ana_12s_v71 (13).wav", {"14:03:07", "Ana", 50587, 12, 71}},
        {"23-59-59__0s_v0.wav", {"23:59:59", "", 86399, 0, 0}},
        // Hours are not range-checked; a leading "+" is a number's sign.
        {"99-+8-07_a b_+4s_v+100.wav", {"99:08:07", "a b", 356887, 4, 100}},
        // More than three "-" pieces in the time: only the first three count.
        {"1-2-3-45_Ana_1s_v1.wav", {"01:02:03", "Ana", 3723, 1, 1}},
        {"07-05-09_Ana_4294967295s_v4294967295.wav", {"07:05:09", "Ana", 25509, 4294967295u, 4294967295u}},
        // " (" without a closing ")" stays part of the name.
        {"07-05-09_a (b_3s_v5.wav", {"07:05:09", "a (b", 25509, 3, 5}},
        {"07-05-09_Ana_12s_v64 (x).wav", {"07:05:09", "Ana", 25509, 12, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parse_recording_name(c.name);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
    }
}

TEST(StoreMediaNames, NonRecordingNamesAreRefused) {
    const char* bad[] = {
        "07-05-09_12s_v64.wav",      // no source separator
        "07-05-09_PC_12s_v64.WAV",   // extension case
        "7-5-9_PC_1s_v1.wav",        // first eight bytes are not three numbers
        "07-05-09_PC_12s_v64.wav.tmp",
        "07-05-09_PC_12_v64.wav",    // duration without "s"
        "07-05-09_PC_12ss_v64.wav",
        "07-05-09_PC_s_v64.wav",
        "07-05-09_PC_12s_64.wav",    // no "_v"
        "07-05-09_PC_12s_v.wav",
        "07-05-09_PC_12s_v6x.wav",
        "07-05-09_PC_12s_v-1.wav",
        "07-05-09_PC_4294967296s_v1.wav",
        "07-05-09_PC_1s_v4294967296.wav",
        "07-05-09-PC_1s_v1.wav",     // byte 8 is not "_"
        "07-05_09_PC_1s_v1.wav",     // two pieces only
        "07-05-0x_PC_1s_v1.wav",
        " (2).wav",                  // empty once the suffix is cut
        "07-05-09.wav",
        ".wav",
        "",
        "note.json",
        "etichete.json",
        "niveluri_PC.csv",
        "14-03-07_Camera_12s_m5.mp4",
    };
    for (const char* n : bad) EXPECT_FALSE(parse_recording_name(n).has_value()) << n;
}

TEST(StoreMediaNames, ClipNamesAreRead) {
    struct Case {
        const char* name;
        ClipName want;
    };
    const Case cases[] = {
        {"14-03-07_Camera_12s_m5.mp4", {"14:03:07", 50587, 12, 5}},
        {"14-03-07_Camera_12s_m5 (2).mp4", {"14:03:07", 50587, 12, 5}},
        {"14-03-07_Camera_12s_m5 (x).mp4", {"14:03:07", 50587, 12, 5}},
        {"7-5-3_Camera_0s_m0.mp4", {"07:05:03", 25503, 0, 0}},
        {"14-03-07_Camera_+12s_m5.mp4", {"14:03:07", 50587, 12, 5}},
        {"23-59-59_Camera_4294967295s_m+100.mp4", {"23:59:59", 86399, 4294967295u, 100}},
        {"0014-03-07_Camera_1s_m1.mp4", {"14:03:07", 50587, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = parse_clip_name(c.name);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
    }
}

TEST(StoreMediaNames, NonClipNamesAreRefused) {
    const char* bad[] = {
        "14-03-07_Camera_12s_m5.MP4",     "14-03-07_camera_12s_m5.mp4",
        "14-03-07_Camera_12_m5.mp4",      "14-03-07_Camera_12s_5.mp4",
        "14-03-07_Camera_12s_m5_x.mp4",   "24-00-00_Camera_12s_m5.mp4",
        "14-60-00_Camera_12s_m5.mp4",     "14-00-60_Camera_12s_m5.mp4",
        "14-03_Camera_12s_m5.mp4",        "14-03-07-01_Camera_12s_m5.mp4",
        "14-03-07_Camera_s_m5.mp4",       "14-03-07_Camera_-1s_m5.mp4",
        "14-03-07_PC_12s_v5.wav",         "14-03-07_Camera_12s_m5(2).mp4",
        "14-03-07_Camera_12s_m.mp4",      "14-03-07_Camera_4294967296s_m1.mp4",
        "_Camera_1s_m1.mp4",              "14--07_Camera_1s_m1.mp4",
        "14-03-07__Camera_1s_m1.mp4",     ".mp4",
        "",
    };
    for (const char* n : bad) EXPECT_FALSE(parse_clip_name(n).has_value()) << n;
}

TEST(StoreMediaNames, DayNamesAreRealDates) {
    for (const char* d : {"2024-03-09", "2024-02-29", "2000-02-29", "1999-12-31", "0001-01-01"})
        EXPECT_TRUE(is_day_name(d)) << d;
    for (const char* d : {"2024-3-9", "2024-03-9", "2024-13-01", "2024-02-30", "2023-02-29",
                          "1900-02-29", "2024-00-10", "2024-01-00", "../abc", "", "2024-03-09 ",
                          "2024/03/09", "+024-03-09", "2024-03-32", "abcd-ef-gh"})
        EXPECT_FALSE(is_day_name(d)) << d;
}

TEST(StoreMediaNames, DecimalNumbers) {
    EXPECT_EQ(parse_u32("0"), 0u);
    EXPECT_EQ(parse_u32("+007"), 7u);
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    for (const char* s : {"", "+", "-1", "++1", "4294967296", "1 ", " 1", "1a", "99999999999999999999"})
        EXPECT_FALSE(parse_u32(s).has_value()) << s;
}

}  // namespace
}  // namespace kroa
