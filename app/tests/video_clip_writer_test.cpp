#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "support/temp_dir.hpp"
#include "video/clip_writer.hpp"
#include "support/video_probe.hpp"

namespace kroa {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

struct Bgr {
    uint8_t b, g, r;
};

std::vector<uint8_t> solid(uint32_t w, uint32_t h, Bgr c) {
    std::vector<uint8_t> f(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < f.size(); i += 4) {
        f[i] = c.b;
        f[i + 1] = c.g;
        f[i + 2] = c.r;
        f[i + 3] = 255;
    }
    return f;
}

TEST(VideoNv12, SolidBlocksGiveTheirStudioRangeValues) {
    struct Case {
        const char* name;
        Bgr colour;
        int y, u, v;
    };
    // Reference values of limited-range BT.601; green and blue take the negative sums that
    // must round toward minus infinity.
    const Case cases[] = {
        {"white", {255, 255, 255}, 235, 128, 128},
        {"black", {0, 0, 0}, 16, 128, 128},
        {"red", {0, 0, 255}, 82, 90, 240},
        {"green", {0, 255, 0}, 144, 54, 34},
        {"blue", {255, 0, 0}, 41, 240, 110},
        {"grey 128", {128, 128, 128}, 126, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto nv12 = frame_to_yuv420(4, 2, solid(4, 2, c.colour));
        ASSERT_EQ(nv12.size(), 12u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(nv12[i], c.y) << "luma " << i;
        for (int i = 8; i < 12; i += 2) {
            EXPECT_EQ(nv12[i], c.u);
            EXPECT_EQ(nv12[i + 1], c.v);
        }
    }
}

TEST(VideoNv12, ChromaComesFromEachTwoByTwoBlockInPlace) {
    // 4 × 4: the top-left block red, top-right blue, bottom-left white, bottom-right a mix
    // whose channel sums are not multiples of four (the average drops the remainder).
    const uint32_t w = 4, h = 4;
    std::vector<uint8_t> f(w * h * 4, 255);
    auto put = [&](uint32_t x, uint32_t y, Bgr c) {
        uint8_t* p = &f[(y * w + x) * 4];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    };
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            put(x, y, {0, 0, 255});
            put(x + 2, y, {255, 0, 0});
            put(x, y + 2, {255, 255, 255});
        }
    put(2, 2, {0, 0, 0});
    put(3, 2, {0, 0, 0});
    put(2, 3, {0, 0, 0});
    put(3, 3, {3, 7, 255});  // averages B 0, G 1, R 63
    auto nv12 = frame_to_yuv420(w, h, f);
    ASSERT_EQ(nv12.size(), 24u);
    const std::vector<uint8_t> luma(nv12.begin(), nv12.begin() + 16);
    EXPECT_EQ(luma, (std::vector<uint8_t>{82, 82, 41, 41, 82, 82, 41, 41, 235, 235, 16, 16, 235, 235, 16, 86}));
    const std::vector<uint8_t> chroma(nv12.begin() + 16, nv12.end());
    // U, V of (r0, c0), (r0, c1), then (r1, c0), (r1, c1); the last from B̄ 0, Ḡ 1, R̄ 63.
    EXPECT_EQ(chroma, (std::vector<uint8_t>{90, 240, 240, 110, 128, 128, 118, 155}));
}

TEST(VideoClipWriter, RefusesSizesThatAreZeroOrOdd) {
    TempDir dir;
    struct Case {
        uint32_t w, h;
        const char* error;
    };
    const Case cases[] = {
        {640, 360, nullptr},
        {641, 360, "video|marime 641x360"},
        {640, 361, "video|marime 640x361"},
        {0, 360, "video|marime 0x360"},
        {640, 0, "video|marime 640x0"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / ("clip-" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".mp4");
        auto w = open_clip_writer(file.string(), c.w, c.h, 5);
        if (!c.error) {
            ASSERT_TRUE(w.ok()) << w.error();
            EXPECT_TRUE(fs::exists(file));
        } else {
            ASSERT_FALSE(w.ok());
            EXPECT_EQ(w.error(), c.error);
            EXPECT_FALSE(fs::exists(file)) << "nothing is made for a refused size";
        }
    }
}

TEST(VideoClipWriter, FailsWithTheSystemTextWhereTheFileCannotBeMade) {
    TempDir dir;
    auto w = open_clip_writer((dir / "missing" / "clip.mp4").string(), 64, 64, 5);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), "video|No such file or directory (os error 2)");
}

// A copy of `file` as it is on disk now, as a crash would leave it.
fs::path on_disk_now(const fs::path& file) {
    const fs::path copy = file.string() + ".now";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// What the file holds for frames given at these times (ms from the start).
struct WrittenTimes {
    std::vector<int64_t> taken;  // the writer's time after each frame
    std::vector<test_support::ProbedPacket> unfinished;  // the samples on disk before finishing
    std::vector<test_support::ProbedPacket> finished;
    ClipFinish finish;
    std::string duration;  // of the finished file, s
};

WrittenTimes written_times(const TempDir& dir, const std::vector<int64_t>& times) {
    WrittenTimes out;
    const fs::path file = dir / "times.mp4";
    auto w = open_clip_writer(file.string(), 64, 48, 5);
    EXPECT_TRUE(w.ok()) << w.error();
    if (!w.ok()) return out;
    const auto frame = solid(64, 48, {40, 80, 120});
    for (int64_t t : times) {
        EXPECT_TRUE(write_clip_frame(*w, t, frame).ok());
        out.taken.push_back(*w->last_time_ms());
    }
    out.unfinished = test_support::probe_packets(on_disk_now(file));
    out.finish = finish_clip_writer(*w);
    out.finished = test_support::probe_packets(file);
    out.duration = test_support::probe_fields(file, "format=duration")["duration"];
    return out;
}

// Frames come as they come: each keeps its own time while the clip is written and once it is
// finished, every frame shows until the next one, and the last for the nominal 200 ms.
TEST(VideoClipWriter, SampleTimesNeverGoBackAndStartAtZero) {
    struct Case {
        const char* name;
        std::vector<int64_t> given;
        std::vector<int64_t> written;
        const char* duration;
    };
    const Case cases[] = {
        {"three at zero", {0, 0, 0}, {0, 1, 2}, "0.202000"},
        {"a negative first", {-40, 180}, {0, 180}, "0.380000"},
        {"one that goes back", {0, 900, 500, 1100}, {0, 900, 901, 1100}, "1.300000"},
        {"real spacing kept", {0, 180, 420, 5000}, {0, 180, 420, 5000}, "5.200000"},
        {"irregular spacing", {0, 180, 430, 610, 1900}, {0, 180, 430, 610, 1900}, "2.100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const WrittenTimes got = written_times(dir, c.given);
        EXPECT_EQ(got.taken, c.written);
        ASSERT_EQ(got.unfinished.size(), c.written.size()) << "every frame on disk before finishing";
        for (std::size_t i = 0; i < got.unfinished.size(); ++i)
            EXPECT_DOUBLE_EQ(got.unfinished[i].pts, c.written[i] / 1000.0) << "unfinished " << i;
        EXPECT_EQ(got.finish.error, "");
        EXPECT_EQ(got.finish.last_ms, c.written.back());
        ASSERT_EQ(got.finished.size(), c.written.size());
        for (std::size_t i = 0; i < got.finished.size(); ++i) {
            EXPECT_DOUBLE_EQ(got.finished[i].pts, c.written[i] / 1000.0) << i;
            const int64_t until = i + 1 < c.written.size() ? c.written[i + 1] : c.written[i] + kClipFrameMs;
            EXPECT_DOUBLE_EQ(got.finished[i].duration, (until - c.written[i]) / 1000.0) << i;
        }
        EXPECT_EQ(got.duration, c.duration) << "the last frame counts in the length";
    }
}

TEST(VideoClipWriter, ShortFramesAndClosedWritersAreRefused) {
    TempDir dir;
    auto w = open_clip_writer((dir / "c.mp4").string(), 32, 16, 5);
    ASSERT_TRUE(w.ok()) << w.error();
    const auto frame = solid(32, 16, {0, 0, 0});
    ASSERT_TRUE(write_clip_frame(*w, 100, frame).ok());
    const std::vector<uint8_t> short_frame(frame.begin(), frame.end() - 1);
    auto s = write_clip_frame(*w, 5000, short_frame);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "video|cadru");
    EXPECT_EQ(w->last_time_ms(), 100) << "a refused frame leaves the time alone";
    ASSERT_TRUE(write_clip_frame(*w, 0, frame).ok());
    EXPECT_EQ(w->last_time_ms(), 101);

    ASSERT_EQ(finish_clip_writer(*w).error, "");
    const ClipFinish again = finish_clip_writer(*w);
    EXPECT_EQ(again.error, "video|inchis");
    EXPECT_EQ(again.last_ms, -1);
    auto late = write_clip_frame(*w, 2000, frame);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "video|inchis");
    EXPECT_EQ(test_support::probe_packets(dir / "c.mp4").size(), 2u) << "the closed writer added nothing";
}

TEST(VideoClipWriter, WritesAnH264Mp4ThatDecodesToTheColoursGiven) {
    TempDir dir;
    const fs::path file = dir / "solid.mp4";
    const uint32_t w = 640, h = 360;
    const Bgr colours[] = {{255, 255, 255}, {0, 0, 0}, {0, 0, 255}, {128, 128, 128}, {255, 0, 0}};
    auto writer = open_clip_writer(file.string(), w, h, 5);
    ASSERT_TRUE(writer.ok()) << writer.error();
    // Five frames of each colour, 200 ms apart: the encoder gets to settle on every colour.
    std::vector<int> expected_luma;
    int64_t t = 0;
    for (const Bgr& c : colours) {
        const auto frame = solid(w, h, c);
        const int y = frame_to_yuv420(2, 2, solid(2, 2, c))[0];
        for (int i = 0; i < 5; ++i, t += 200) {
            ASSERT_TRUE(write_clip_frame(*writer, t, frame).ok());
            expected_luma.push_back(y);
        }
    }
    ASSERT_EQ(finish_clip_writer(*writer).error, "");

    auto f = test_support::probe_fields(file, "format=format_name:format_tags=major_brand:stream=codec_name,pix_fmt,"
                                      "width,height,sample_aspect_ratio,field_order,has_b_frames,nb_read_frames,"
                                      "avg_frame_rate,color_range,color_space");
    EXPECT_NE(f["format_name"].find("mp4"), std::string::npos) << f["format_name"];
    f.erase("format_name");
    const std::map<std::string, std::string> expected = {
        {"major_brand", "isom"},   {"codec_name", "h264"},         {"pix_fmt", "yuv420p"},
        {"width", "640"},          {"height", "360"},              {"sample_aspect_ratio", "1:1"},
        {"field_order", "progressive"}, {"has_b_frames", "0"},     {"nb_read_frames", "25"},
        {"avg_frame_rate", "5/1"}, {"color_range", "tv"},          {"color_space", "smpte170m"},
    };
    EXPECT_EQ(f, expected);

    const auto packets = test_support::probe_packets(file);
    ASSERT_EQ(packets.size(), 25u);
    EXPECT_TRUE(packets[0].key);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_DOUBLE_EQ(packets[i].pts, 0.2 * static_cast<double>(i)) << i;
        EXPECT_DOUBLE_EQ(packets[i].dts, packets[i].pts) << i;
        EXPECT_DOUBLE_EQ(packets[i].duration, 0.2) << i;
    }

    auto means = test_support::decoded_luma_means(file, w, h);
    ASSERT_TRUE(means.has_value());
    ASSERT_EQ(means->size(), expected_luma.size());
    for (std::size_t i = 0; i < means->size(); ++i) EXPECT_NEAR((*means)[i], expected_luma[i], 3.0) << "frame " << i;
}

TEST(VideoClipWriter, EncodesAt500KbitsWithoutBFrames) {
    TempDir dir;
    const fs::path file = dir / "busy.mp4";
    const uint32_t w = 640, h = 360;
    auto writer = open_clip_writer(file.string(), w, h, 5);
    ASSERT_TRUE(writer.ok()) << writer.error();
    // 20 s of a grainy room with a square crossing it: more detail than 500 kbit/s carries
    // well, so the rate control has to hold the encoder back.
    std::mt19937 rng(7);
    std::vector<uint8_t> frame(std::size_t{w} * h * 4);
    for (int i = 0; i < 100; ++i) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const bool square = x >= 5 * static_cast<uint32_t>(i) && x < 5 * static_cast<uint32_t>(i) + 80 &&
                                    y >= 140 && y < 220;
                const int v = square ? 220 : static_cast<int>(40 + (x + 2 * y) % 120 + rng() % 12);
                uint8_t* p = &frame[(std::size_t{y} * w + x) * 4];
                p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
                p[3] = 255;
            }
        }
        ASSERT_TRUE(write_clip_frame(*writer, 200 * i, frame).ok());
    }
    ASSERT_EQ(finish_clip_writer(*writer).error, "");
    const double rate = static_cast<double>(fs::file_size(file)) * 8 / 20.0;
    EXPECT_GT(rate, 375'000) << "bit/s";
    EXPECT_LT(rate, 625'000) << "bit/s";
    // The encoder writes the settings it ran with into the stream.
    const std::string bytes = test_support::read_file(file);
    for (const char* setting : {" bframes=0 ", " rc=abr ", " bitrate=500 ", " threads=1 "})
        EXPECT_NE(bytes.find(setting), std::string::npos) << setting;
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> top_boxes(const fs::path& file) {
    const std::string bytes = test_support::read_file(file);
    std::vector<std::string> boxes;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<uint8_t>(bytes[at + i]);
        if (size == 1)
            for (int i = 8; i < 16; ++i) size = (size << 8) | static_cast<uint8_t>(bytes[at + i]);
        if (size < 8) break;
        boxes.push_back(bytes.substr(at + 4, 4));
        at += size;
    }
    return boxes;
}

// A writer dropped without its finish, as a crash leaves it: `frames` frames 200 ms apart of
// a still picture (a picture that changes whole would make every frame a key frame).
fs::path cut_clip(const TempDir& dir, int frames) {
    const fs::path file = dir / "cut.mp4";
    auto w = open_clip_writer(file.string(), 64, 48, 5);
    EXPECT_TRUE(w.ok()) << w.error();
    for (int i = 0; i < frames && w.ok(); ++i)
        EXPECT_TRUE(write_clip_frame(*w, 200 * i, solid(64, 48, {90, 120, 150})).ok());
    return file;
}

// Each frame is on disk in a whole fragment of its own when write_clip_frame returns, so a
// crash at any point keeps every frame written before it.
TEST(VideoClipWriter, EachFrameIsWholeOnDiskOnceWritten) {
    TempDir dir;
    const fs::path file = dir / "open.mp4";
    auto w = open_clip_writer(file.string(), 64, 48, 5);
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_EQ(whole_fragments_end(on_disk_now(file).string()), 0u) << "the header alone holds nothing";
    for (std::size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(write_clip_frame(*w, 190 * static_cast<int64_t>(i), solid(64, 48, {90, 120, 150})).ok());
        const fs::path now = on_disk_now(file);
        EXPECT_EQ(whole_fragments_end(now.string()), fs::file_size(now)) << "nothing half written";
        EXPECT_EQ(test_support::probe_packets(now).size(), i + 1);
    }
}

TEST(VideoClipWriter, ACrashKeepsEveryFrameWritten) {
    for (int frames : {1, 2, 15, 40}) {
        SCOPED_TRACE(frames);
        TempDir dir;
        const fs::path file = cut_clip(dir, frames);
        const auto packets = test_support::probe_packets(file);
        EXPECT_EQ(packets.size(), static_cast<std::size_t>(frames));
        const uint64_t whole = whole_fragments_end(file.string());
        ASSERT_EQ(whole, fs::file_size(file)) << "nothing half written";
        // Cut inside the last fragment: the end falls back to the fragment before it.
        fs::resize_file(file, whole - 1);
        const uint64_t shorter = whole_fragments_end(file.string());
        EXPECT_LT(shorter, whole - 1);
        EXPECT_EQ(shorter == 0, frames == 1) << "the header alone holds nothing";
        fs::resize_file(file, shorter);
        EXPECT_EQ(test_support::probe_packets(file).size(), static_cast<std::size_t>(frames - 1));
    }
}

TEST(VideoClipWriter, AKeyFrameComesAtLeastEveryTwoSeconds) {
    for (int64_t gap : {int64_t{180}, int64_t{200}, int64_t{700}, int64_t{2500}}) {
        SCOPED_TRACE(gap);
        TempDir dir;
        const fs::path file = dir / "keys.mp4";
        auto w = open_clip_writer(file.string(), 64, 48, 5);
        ASSERT_TRUE(w.ok()) << w.error();
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(write_clip_frame(*w, gap * i, solid(64, 48, {static_cast<uint8_t>(i), 9, 9})).ok());
        ASSERT_EQ(finish_clip_writer(*w).error, "");
        const auto packets = test_support::probe_packets(file);
        ASSERT_EQ(packets.size(), 30u);
        double last_key = -100;
        for (const auto& p : packets) {
            // The first frame 2 s or more after the last key frame is one.
            if (p.pts - last_key >= 2.0 - 1e-9) {
                EXPECT_TRUE(p.key) << p.pts;
            }
            if (p.key) last_key = p.pts;
        }
    }
}

TEST(VideoClipWriter, AFinishedClipHasItsIndexInFront) {
    TempDir dir;
    const fs::path file = dir / "whole.mp4";
    auto w = open_clip_writer(file.string(), 64, 48, 5);
    ASSERT_TRUE(w.ok());
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(write_clip_frame(*w, 200 * i, solid(64, 48, {1, 2, 3})).ok());
    ASSERT_EQ(finish_clip_writer(*w).error, "");
    const auto boxes = top_boxes(file);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(moov, mdat);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0) << "no fragments left";
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_EQ(test_support::probe_fields(file, "format=duration")["duration"], "5.000000");
}

// When the copy with the index in front cannot be made, the fragmented file stays and plays
// with every frame at its own time; the error says how it was left.
TEST(VideoClipWriter, AClipWhoseCopyCannotBeMadeStaysAsItStands) {
    TempDir dir;
    const fs::path file = dir / "as-it-stands.mp4";
    auto w = open_clip_writer(file.string(), 64, 48, 5);
    ASSERT_TRUE(w.ok()) << w.error();
    for (int64_t t : {0, 180, 430}) ASSERT_TRUE(write_clip_frame(*w, t, solid(64, 48, {1, 2, 3})).ok());
    fs::create_directories(file.string() + ".tmp");
    test_support::write_file(fs::path(file.string() + ".tmp") / "kept", "in the copy's way");
    const ClipFinish done = finish_clip_writer(*w);
    EXPECT_EQ(done.error, "fara_index|Is a directory (os error 21)");
    EXPECT_EQ(done.last_ms, 430);
    const auto boxes = top_boxes(file);
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 3) << "a fragment a frame";
    const auto packets = test_support::probe_packets(file);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_DOUBLE_EQ(packets[1].pts, 0.18);
    EXPECT_DOUBLE_EQ(packets[2].pts, 0.43);
    auto means = test_support::decoded_luma_means(file, 64, 48);
    ASSERT_TRUE(means.has_value());
    EXPECT_EQ(means->size(), 3u);
}

// The window plays clips through WebKitGTK, that is GStreamer (qtdemux): it reads the
// finished clip's length and its H.264 stream.
TEST(VideoClipWriter, GStreamerReadsItsLength) {
    TempDir dir;
    auto writer = open_clip_writer((dir / "clip.mp4").string(), 64, 48, 5);
    ASSERT_TRUE(writer.ok()) << writer.error();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(write_clip_frame(*writer, 200 * i, solid(64, 48, {0, 0, 255})).ok());
    ASSERT_EQ(finish_clip_writer(*writer).error, "");
    auto r = test_support::command_output({"gst-discoverer-1.0", (dir / "clip.mp4").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Duration: 0:00:02.000000000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("H.264"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Seekable: yes"), std::string::npos) << r.out;
}

// The page plays clips in a browser's video element: chromium (Debian's build, with its
// own H.264 decoder) loads a written clip, shows its first frame and knows its length.
TEST(VideoClipWriter, PlaysInChromiumsVideoElement) {
    TempDir dir;
    auto writer = open_clip_writer((dir / "clip.mp4").string(), 64, 48, 5);
    ASSERT_TRUE(writer.ok()) << writer.error();
    const auto frame = solid(64, 48, {0, 0, 255});
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(write_clip_frame(*writer, 200 * i, frame).ok());
    ASSERT_EQ(finish_clip_writer(*writer).error, "");
    test_support::write_file(dir / "page.html", R"(<!doctype html><html><body>
<video id="v" muted playsinline></video><canvas id="c" width="64" height="48"></canvas>
<script>
const v = document.getElementById('v');
const say = (s) => document.body.setAttribute('data-result', s);
say('nothing');
v.addEventListener('error', () => say('error ' + (v.error && v.error.code)));
// The first frame is read as soon as it is there: a media element holds the page's load
// event back only until then, and --dump-dom prints the page at that event.
v.addEventListener('loadeddata', () => {
  const c = document.getElementById('c').getContext('2d');
  c.drawImage(v, 0, 0);
  const d = c.getImageData(32, 24, 1, 1).data;
  say(['shown', v.videoWidth, v.videoHeight, v.duration, d[0], d[1], d[2]].join(' '));
});
v.src = 'clip.mp4';
v.play().catch((e) => say('play ' + e.name));
</script></body></html>)");
    auto r = test_support::command_output({"timeout", "120", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                   "--user-data-dir=" + (dir / "profile").string(), "--allow-file-access-from-files",
                                   "--autoplay-policy=no-user-gesture-required", "--timeout=60000", "--dump-dom", "file://" + (dir / "page.html").string()});
    ASSERT_EQ(r.status, 0) << "chromium did not run";
    const auto at = r.out.find("data-result=\"");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::istringstream result(r.out.substr(at + 13, r.out.find('"', at + 13) - at - 13));
    std::string word;
    int width = 0, height = 0, red = 0, green = 0, blue = 0;
    double duration = 0;
    result >> word >> width >> height >> duration >> red >> green >> blue;
    ASSERT_EQ(word, "shown") << result.str();
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_DOUBLE_EQ(duration, 2.0) << "ten frames of 200 ms";
    EXPECT_GE(red, 245);
    EXPECT_LE(green, 10);
    EXPECT_LE(blue, 10);
}

}  // namespace
}  // namespace kroa
