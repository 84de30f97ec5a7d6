#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/os_error.hpp"
#include "platform/capture_v4l2.hpp"
#include "platform/jpeg.hpp"
#include "support/capture_fake.hpp"
#include "support/v4l2_fake.hpp"

namespace kroa {
namespace {

using test_support::FakeV4l2;

std::vector<uint8_t> bgr24_padded(uint32_t w, uint32_t h, uint32_t padding);

FakeV4l2::Node node(std::string path, std::string card) {
    FakeV4l2::Node n;
    n.path = std::move(path);
    n.card = std::move(card);
    n.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, {}, false}};
    return n;
}

TEST(PlatformV4l2Devices, CaptureNodesNamedByTheirCard) {
    auto fake = std::make_shared<FakeV4l2>();
    auto metadata = node("/dev/video1", "HD Webcam C270");
    metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    auto no_right = node("/dev/video3", "");
    no_right.open_error = EACCES;
    auto gone = node("/dev/video4", "");
    gone.open_error = ENOENT;
    auto not_video = node("/dev/video5", "");
    not_video.querycap_error = ENOTTY;
    // libv4l2 asks for the capabilities when it opens a node: a node that is no video
    // device fails there, and one that fails to answer says nothing of capture.
    auto not_v4l2 = node("/dev/video10", "");
    not_v4l2.open_error = ENOTTY;
    auto mute = node("/dev/video11", "");
    mute.querycap_error = EIO;
    auto held = node("/dev/video12", "");
    held.open_error = EBUSY;
    auto old_driver = node("/dev/video8", "Old TV card");
    old_driver.has_device_caps = false;
    fake->nodes_list = {node("/dev/video0", "HD Webcam C270"),
                        metadata,
                        node("/dev/video2", ""),
                        no_right,
                        gone,
                        not_video,
                        node("/dev/video6", "Cam\xff\xfe"),
                        node("/dev/video7", std::string(32, 'x')),
                        old_driver,
                        node("/dev/video9", "  Spaced  "),
                        not_v4l2,
                        mute,
                        held};
    auto backend = v4l2_capture(fake);
    Result<std::vector<VideoDevice>> devices = backend->devices();
    ASSERT_TRUE(devices.ok());
    struct Expected {
        std::string name, id;
    };
    const std::vector<Expected> expected = {
        {"HD Webcam C270", "/dev/video0"},
        {"Camera 2", "/dev/video2"},  // empty card: its place in the list
        {"Camera 3", "/dev/video3"},  // cannot be opened: opening it later says why
        {"Cam\xEF\xBF\xBD\xEF\xBF\xBD", "/dev/video6"},
        {std::string(32, 'x'), "/dev/video7"},
        {"Old TV card", "/dev/video8"},
        {"Spaced", "/dev/video9"},
        {"Camera 8", "/dev/video12"},  // held elsewhere: opening it later says so
    };
    ASSERT_EQ(devices->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*devices)[i].name, expected[i].name) << i;
        EXPECT_EQ((*devices)[i].id, expected[i].id) << i;
    }
    EXPECT_EQ(fake->closed, fake->opened) << "every node looked at is closed again";
    EXPECT_EQ(list_cameras(*backend).size(), expected.size());
}

// A run through the V4L2 backend with the fake driver; stops after `frames` frames.
test_support::CaptureRun capture(std::shared_ptr<FakeV4l2> fake, int frames) {
    return test_support::record_capture(*v4l2_capture(std::move(fake)), "", frames);
}

TEST(PlatformV4l2Start, TheChosenSizeIsAskedForInAFormatKroaReads) {
    struct Case {
        const char* name;
        std::vector<FakeV4l2::Format> formats;
        uint32_t width, height, code;
    };
    v4l2_frmsize_stepwise range{160, 1920, 16, 120, 1080, 8};
    const Case cases[] = {
        {"nearest 640, converted to BGR24",
         {{V4L2_PIX_FMT_YUYV, {{1280, 720}, {640, 480}}, {}, false}, {V4L2_PIX_FMT_BGR24, {{320, 240}}, {}, true}},
         640, 480, V4L2_PIX_FMT_BGR24},
        {"Motion-JPEG taken as it comes",
         {{V4L2_PIX_FMT_MJPEG, {{1920, 1080}, {800, 600}}, {}, false}, {V4L2_PIX_FMT_YUYV, {{800, 600}}, {}, false}},
         800, 600, V4L2_PIX_FMT_MJPEG},
        {"a range of sizes: 640 wide", {{V4L2_PIX_FMT_YUYV, {}, range, false}}, 640, 360, V4L2_PIX_FMT_BGR24},
        {"libv4l2's own formats do not count", {{V4L2_PIX_FMT_BGR24, {{640, 480}}, {}, true}}, 640, 480,
         V4L2_PIX_FMT_BGR24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeV4l2>();
        auto n = node("/dev/video0", "Cam");
        n.formats = c.formats;
        n.width = 640, n.height = 480;  // the device's own size before any is asked for
        fake->nodes_list = {n};
        test_support::CaptureRun r = capture(fake, 0);
        ASSERT_TRUE(r.status.ok()) << r.status.error();
        ASSERT_EQ(fake->set_formats.size(), 1u);
        EXPECT_EQ(fake->set_formats[0].width, c.width);
        EXPECT_EQ(fake->set_formats[0].height, c.height);
        EXPECT_EQ(fake->set_formats[0].pixelformat, c.code);
        EXPECT_EQ(fake->streamoff, 1);
        EXPECT_EQ(fake->unmapped, 4);
        EXPECT_EQ(fake->closed, 2) << "the listing's look and the run";
    }
}

TEST(PlatformV4l2Start, FailuresCarryTheirCodeWord) {
    const std::string busy = os_error_text(EBUSY);
    struct Case {
        const char* name;
        unsigned long request;  // 0: none
        int error;
        uint32_t device_code;  // what the device gives after S_FMT
        std::string expected;
    };
    const Case cases[] = {
        {"every format refused", VIDIOC_S_FMT, EINVAL, V4L2_PIX_FMT_BGR24,
         "format|" + os_error_text(EINVAL)},
        {"format held by another program", VIDIOC_S_FMT, EBUSY, V4L2_PIX_FMT_BGR24, "ocupata|" + busy},
        {"buffers held", VIDIOC_REQBUFS, EBUSY, V4L2_PIX_FMT_BGR24, "ocupata|" + busy},
        {"stream held", VIDIOC_STREAMON, EBUSY, V4L2_PIX_FMT_BGR24, "ocupata|" + busy},
        {"stream cannot start", VIDIOC_STREAMON, EIO, V4L2_PIX_FMT_BGR24, "citire|" + os_error_text(EIO)},
        {"no buffers to map", VIDIOC_QUERYBUF, EINVAL, V4L2_PIX_FMT_BGR24, "citire|" + os_error_text(EINVAL)},
        {"a format nothing converts", 0, 0, V4L2_PIX_FMT_SGRBG10, "format|BA10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeV4l2>();
        auto n = node("/dev/video0", "Cam");
        if (c.device_code != V4L2_PIX_FMT_BGR24) {
            n.accepts = {};
            n.fallback_code = c.device_code;
        }
        fake->nodes_list = {n};
        if (c.request != 0) fake->ioctl_errors[c.request] = c.error;
        test_support::CaptureRun r = capture(fake, 1);
        ASSERT_FALSE(r.status.ok());
        EXPECT_EQ(r.status.error(), c.expected);
        EXPECT_EQ(fake->closed, fake->opened);
    }
}

TEST(PlatformV4l2Start, ARefusedSizeFallsBackToTheDevicesOwn) {
    auto fake = std::make_shared<FakeV4l2>();
    auto n = node("/dev/video0", "Cam");
    n.width = 352, n.height = 288;
    fake->nodes_list = {n};
    fake->first_s_fmt_error = EINVAL;
    fake->events.push_back({bgr24_padded(352, 288, 0)});
    test_support::CaptureRun r = capture(fake, 1);
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    ASSERT_EQ(fake->set_formats.size(), 2u);
    EXPECT_EQ(fake->set_formats[0].width, 640u) << "the chosen size first";
    EXPECT_EQ(fake->set_formats[1].width, 352u);
    EXPECT_EQ(fake->set_formats[1].pixelformat, V4L2_PIX_FMT_BGR24);
    EXPECT_EQ(r.width, 352u);
    EXPECT_EQ(r.height, 288u);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0][4 * 353], 1) << "pixel (1, 1) read from the second row";
}

TEST(PlatformV4l2Start, OpeningFails) {
    struct Case {
        int error;
        std::string expected;
    };
    for (const Case& c : {Case{EBUSY, "ocupata|" + os_error_text(EBUSY)}, Case{EACCES, "acces|" + os_error_text(EACCES)},
                          Case{EPERM, "acces|" + os_error_text(EPERM)}, Case{ENODEV, "lipsa|"}, Case{ENOTTY, "lipsa|"}}) {
        SCOPED_TRACE(c.error);
        auto fake = std::make_shared<FakeV4l2>();
        auto n = node("/dev/video0", "Cam");
        fake->nodes_list = {n};
        auto backend = v4l2_capture(fake);
        fake->nodes_list[0].open_error = c.error;  // after the listing saw it
        Result<std::unique_ptr<CaptureSession>> s = backend->open({"Cam", "/dev/video0"});
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), c.expected);
    }
}

// A BGR24 picture of w × h with padded rows whose pixel (x, y) is (x, y, x + y).
std::vector<uint8_t> bgr24_padded(uint32_t w, uint32_t h, uint32_t padding) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x)
            out.insert(out.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y)});
        out.insert(out.end(), padding, 0xAB);
    }
    return out;
}

std::shared_ptr<FakeV4l2> streaming_camera(uint32_t w, uint32_t h, uint32_t padding) {
    auto fake = std::make_shared<FakeV4l2>();
    auto n = node("/dev/video0", "Cam");
    n.formats = {{V4L2_PIX_FMT_YUYV, {{w, h}}, {}, false}};
    n.row_padding = padding;
    fake->nodes_list = {n};
    return fake;
}

TEST(PlatformV4l2Frames, PaddedRowsBecomeBgraAndBuffersGoBack) {
    auto fake = streaming_camera(8, 4, 8);
    const std::vector<uint8_t> picture = bgr24_padded(8, 4, 8);
    for (int i = 0; i < 10; ++i) fake->events.push_back({picture});  // more frames than buffers
    test_support::CaptureRun r = capture(fake, 10);
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    ASSERT_EQ(r.frames.size(), 10u);
    EXPECT_EQ(r.width, 8u);
    EXPECT_EQ(r.height, 4u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t* p = &r.frames[9][(y * 8 + x) * 4];
            ASSERT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                                                           static_cast<uint8_t>(x + y), 255}));
        }
    EXPECT_EQ(fake->queued_total, 4 + 9) << "each buffer read goes back before the next dequeue";
}

TEST(PlatformV4l2Frames, MotionJpegComesThroughLibjpegTurbo) {
    auto fake = std::make_shared<FakeV4l2>();
    auto n = node("/dev/video0", "Cam");
    n.formats = {{V4L2_PIX_FMT_MJPEG, {{32, 16}}, {}, false}};
    fake->nodes_list = {n};
    std::vector<uint8_t> rgb(32 * 16 * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 20, rgb[i + 1] = 220, rgb[i + 2] = 120;
    Result<std::string> jpeg = encode_jpeg(32, 16, rgb, JpegPixels::Rgb, 95);
    ASSERT_TRUE(jpeg.ok());
    fake->events.push_back({std::vector<uint8_t>(jpeg->begin(), jpeg->end())});
    test_support::CaptureRun r = capture(fake, 1);
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_NEAR(r.frames[0][0], 120, 3);
    EXPECT_NEAR(r.frames[0][1], 220, 3);
    EXPECT_NEAR(r.frames[0][2], 20, 3);
}

TEST(PlatformV4l2Frames, HowAStreamEnds) {
    struct Case {
        const char* name;
        FakeV4l2::Event last;
        std::string expected;
    };
    const Case cases[] = {
        {"unplugged mid-stream", {{}, 0, ENODEV, POLLERR | POLLHUP}, "citire|" + os_error_text(ENODEV)},
        {"driver failed", {{}, 0, EIO, POLLERR}, "citire|" + os_error_text(EIO)},
        {"the last buffer", {{}, 0, EPIPE, POLLIN}, "oprita|"},
        {"stopped with nothing to hand out", {{}, 0, EAGAIN, POLLERR}, "oprita|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = streaming_camera(4, 2, 0);
        fake->events.push_back({bgr24_padded(4, 2, 0)});
        fake->events.push_back({bgr24_padded(4, 2, 0)});
        fake->events.push_back(c.last);
        test_support::CaptureRun r = capture(fake, 5);
        ASSERT_FALSE(r.status.ok());
        EXPECT_EQ(r.status.error(), c.expected);
        EXPECT_EQ(r.frames.size(), 2u);
        EXPECT_EQ(fake->streamoff, 1);
        EXPECT_EQ(fake->unmapped, 4);
        EXPECT_EQ(fake->closed, fake->opened);
    }
}

TEST(PlatformV4l2Frames, DamagedBuffersAndQuietPollsAreNoFrames) {
    struct Case {
        const char* name;
        int quiet;     // frames announced as damaged, then nothing at all
        bool damaged;  // the quiet reads are damaged buffers instead of timeouts
        std::string expected;
    };
    const Case cases[] = {
        {"a damaged buffer between frames", 1, true, ""},
        {"camera silent: 201 empty reads", 0, false, "fara_imagine|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = streaming_camera(4, 2, 0);
        fake->events.push_back({bgr24_padded(4, 2, 0)});
        for (int i = 0; i < c.quiet; ++i) fake->events.push_back({bgr24_padded(4, 2, 0), V4L2_BUF_FLAG_ERROR});
        if (c.expected.empty()) fake->events.push_back({bgr24_padded(4, 2, 0)});
        test_support::CaptureRun r = capture(fake, 2);
        if (c.expected.empty()) {
            ASSERT_TRUE(r.status.ok()) << r.status.error();
            EXPECT_EQ(r.frames.size(), 2u);
        } else {
            ASSERT_FALSE(r.status.ok());
            EXPECT_EQ(r.status.error(), c.expected);
            EXPECT_EQ(r.frames.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace kroa
