#include "platform/capture_v4l2.hpp"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/os_error.hpp"
#include "base/text.hpp"

namespace kroa {

namespace {

// A driver that keeps answering is not listened to forever.
constexpr uint32_t kMaxListed = 256;

std::string fourcc_text(uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xff);
        s += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return s;
}

bool is_jpeg(uint32_t code) { return code == V4L2_PIX_FMT_MJPEG || code == V4L2_PIX_FMT_JPEG; }

std::optional<PixelLayout> layout_of(uint32_t code) {
    switch (code) {
        case V4L2_PIX_FMT_BGR24: return PixelLayout::Bgr24;
        case V4L2_PIX_FMT_RGB24: return PixelLayout::Rgb24;
        case V4L2_PIX_FMT_ABGR32:
        case V4L2_PIX_FMT_XBGR32:
        case V4L2_PIX_FMT_BGR32: return PixelLayout::Bgra;
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG: return PixelLayout::Jpeg;
        default: return std::nullopt;
    }
}

// The user may not open the node (not in the group "video", a locked-down system).
bool no_right(int e) { return e == EACCES || e == EPERM; }

// A device that is busy elsewhere answers EBUSY; everything else keeps the step's own word.
Err camera_error(const char* word, int e) {
    return err(std::string(e == EBUSY ? "ocupata|" : word) + os_error_text(e));
}

// The card name: up to its first NUL, invalid UTF-8 replaced, white space trimmed.
std::string card_name(const uint8_t (&card)[32]) {
    std::size_t n = 0;
    while (n < sizeof card && card[n] != 0) ++n;
    const std::string_view raw(reinterpret_cast<const char*>(card), n);
    std::string text;
    for (std::size_t pos = 0; pos < raw.size();) append_char(text, next_char(raw, pos));
    return trim_ws(text);
}

// One size out of a range of sizes: 640 wide where the range allows, the height in the
// proportion of the largest size.
NativeFormat size_from_range(const v4l2_frmsize_stepwise& r, uint32_t code) {
    auto pick = [](uint64_t want, uint32_t lo, uint32_t hi, uint32_t step) -> uint32_t {
        if (want <= lo) return lo;
        if (want >= hi) return hi;
        const uint64_t s = step == 0 ? 1 : step;
        return static_cast<uint32_t>(lo + (want - lo) / s * s);
    };
    const uint32_t w = pick(640, r.min_width, r.max_width, r.step_width);
    const uint64_t h = r.max_width == 0 ? r.max_height : uint64_t{r.max_height} * w / r.max_width;
    return {w, pick(h, r.min_height, r.max_height, r.step_height), code};
}

class V4l2Session final : public CaptureSession {
public:
    V4l2Session(std::shared_ptr<V4l2Device> dev, int fd) : dev_(std::move(dev)), fd_(fd) {}
    ~V4l2Session() override {
        if (streaming_) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            (void)dev_->ioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (const Buffer& b : buffers_) dev_->munmap(b.start, b.length);
        dev_->close(fd_);
    }

    std::vector<NativeFormat> native_formats() override {
        std::vector<NativeFormat> out;
        for (uint32_t i = 0; i < kMaxListed; ++i) {
            v4l2_fmtdesc d{};
            d.index = i;
            d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (dev_->ioctl(fd_, VIDIOC_ENUM_FMT, &d) != 0) break;
            // libv4l2 adds the formats it converts to; only the camera's own count.
            if (d.flags & V4L2_FMT_FLAG_EMULATED) continue;
            for (uint32_t j = 0; j < kMaxListed; ++j) {
                v4l2_frmsizeenum s{};
                s.index = j;
                s.pixel_format = d.pixelformat;
                if (dev_->ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &s) != 0) break;
                if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                    out.push_back({s.discrete.width, s.discrete.height, d.pixelformat});
                } else {
                    out.push_back(size_from_range(s.stepwise, d.pixelformat));
                    break;
                }
            }
        }
        return out;
    }

    Result<FrameLayout> start(const std::optional<NativeFormat>& wanted) override {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        bool set = false;
        if (wanted) {
            f.fmt.pix.width = wanted->width;
            f.fmt.pix.height = wanted->height;
            f.fmt.pix.pixelformat = is_jpeg(wanted->code) ? wanted->code : V4L2_PIX_FMT_BGR24;
            f.fmt.pix.field = V4L2_FIELD_ANY;
            const int e = dev_->ioctl(fd_, VIDIOC_S_FMT, &f);
            if (e == EBUSY) return camera_error("ocupata|", e);
            set = e == 0;  // otherwise the device's own size is tried below
        }
        if (!set) {
            f = {};
            f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (int e = dev_->ioctl(fd_, VIDIOC_G_FMT, &f)) return camera_error("format|", e);
            f.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
            f.fmt.pix.field = V4L2_FIELD_ANY;
            if (int e = dev_->ioctl(fd_, VIDIOC_S_FMT, &f)) return camera_error("format|", e);
        }
        f = {};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (int e = dev_->ioctl(fd_, VIDIOC_G_FMT, &f)) return camera_error("format|", e);
        const std::optional<PixelLayout> pixels = layout_of(f.fmt.pix.pixelformat);
        if (!pixels) return err("format|" + fourcc_text(f.fmt.pix.pixelformat));
        FrameLayout layout{f.fmt.pix.width, f.fmt.pix.height, *pixels, f.fmt.pix.bytesperline};
        if (layout.width == 0 || layout.height == 0) return layout;  // the caller's "format|0x0"
        if (Status s = start_stream(); !s) return err(s.error());
        return layout;
    }

    Result<std::optional<std::span<const uint8_t>>> read() override {
        if (held_) {
            v4l2_buffer b = buffer_of(*held_);
            held_.reset();
            if (int e = dev_->ioctl(fd_, VIDIOC_QBUF, &b)) return camera_error("citire|", e);
        }
        short events = 0;
        if (int e = dev_->poll(fd_, kV4l2ReadWaitMs, events)) {
            if (e == EINTR) return std::optional<std::span<const uint8_t>>();
            return camera_error("citire|", e);
        }
        if (events == 0) return std::optional<std::span<const uint8_t>>();
        v4l2_buffer b = buffer_of(0);
        if (int e = dev_->ioctl(fd_, VIDIOC_DQBUF, &b)) {
            // The stream ended: the driver stopped it, or it was its last buffer.
            if (e == EPIPE || (e == EAGAIN && (events & (POLLERR | POLLHUP)))) return err("oprita|");
            if (e == EAGAIN) return std::optional<std::span<const uint8_t>>();
            return camera_error("citire|", e);
        }
        if (b.index >= buffers_.size()) return camera_error("citire|", EINVAL);
        held_ = b.index;
        // A damaged frame is no frame; its buffer goes back at the next read.
        if (b.flags & V4L2_BUF_FLAG_ERROR) return std::optional<std::span<const uint8_t>>();
        const Buffer& buf = buffers_[b.index];
        const std::size_t n = std::min<std::size_t>(b.bytesused, buf.length);
        return std::optional<std::span<const uint8_t>>(std::span<const uint8_t>(static_cast<const uint8_t*>(buf.start), n));
    }

private:
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    static v4l2_buffer buffer_of(uint32_t index) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = index;
        return b;
    }

    Status start_stream() {
        v4l2_requestbuffers req{};
        req.count = kV4l2Buffers;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (int e = dev_->ioctl(fd_, VIDIOC_REQBUFS, &req)) return camera_error("citire|", e);
        if (req.count == 0) return camera_error("citire|", ENOMEM);
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b = buffer_of(i);
            if (int e = dev_->ioctl(fd_, VIDIOC_QUERYBUF, &b)) return camera_error("citire|", e);
            void* start = nullptr;
            if (int e = dev_->mmap(fd_, b.length, b.m.offset, start)) return camera_error("citire|", e);
            buffers_.push_back({start, b.length});
        }
        for (uint32_t i = 0; i < buffers_.size(); ++i) {
            v4l2_buffer b = buffer_of(i);
            if (int e = dev_->ioctl(fd_, VIDIOC_QBUF, &b)) return camera_error("citire|", e);
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (int e = dev_->ioctl(fd_, VIDIOC_STREAMON, &type)) return camera_error("citire|", e);
        streaming_ = true;
        return ok_status();
    }

    std::shared_ptr<V4l2Device> dev_;
    int fd_;
    std::vector<Buffer> buffers_;
    std::optional<uint32_t> held_;  // the buffer whose bytes the last read handed out
    bool streaming_ = false;
};

class V4l2Backend final : public CaptureBackend {
public:
    explicit V4l2Backend(std::shared_ptr<V4l2Device> dev) : dev_(std::move(dev)) {}

    Result<std::vector<VideoDevice>> devices() override {
        std::vector<VideoDevice> out;
        for (const std::string& path : dev_->nodes()) {
            int fd = -1;
            const int e = dev_->open(path, fd);
            // A node that went away is no camera, nor one that libv4l2 cannot ask for its
            // capabilities; one without the right to open it, or held elsewhere, may be one,
            // and opening it later says why it cannot be used.
            if (e != 0 && !no_right(e) && e != EBUSY) continue;
            if (e != 0) {
                out.push_back({"", path});
                continue;
            }
            v4l2_capability cap{};
            const int q = dev_->ioctl(fd, VIDIOC_QUERYCAP, &cap);
            dev_->close(fd);
            if (q != 0) continue;  // not a video device, or one that does not say what it is
            const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) continue;  // metadata, output and codec nodes
            out.push_back({card_name(cap.card), path});
        }
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i].name.empty()) out[i].name = "Camera " + std::to_string(i + 1);
        return out;
    }

    Result<std::unique_ptr<CaptureSession>> open(const VideoDevice& device) override {
        int fd = -1;
        const int e = dev_->open(device.id, fd);
        if (e == 0) return std::unique_ptr<CaptureSession>(std::make_unique<V4l2Session>(dev_, fd));
        if (no_right(e)) return err("acces|" + os_error_text(e));
        if (e == EBUSY) return err("ocupata|" + os_error_text(e));
        return err("lipsa|");
    }

private:
    std::shared_ptr<V4l2Device> dev_;
};

// The number after "video" in a node's name; nothing for other names.
std::optional<uint64_t> video_node_number(const std::string& name) {
    constexpr std::string_view prefix = "video";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    uint64_t n = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(name[i] - '0');
    }
    return n;
}

class LibV4l2Device final : public V4l2Device {
public:
    std::vector<std::string> nodes() override {
        std::vector<std::pair<uint64_t, std::string>> found;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = e.path().filename().string();
            if (auto n = video_node_number(name)) found.emplace_back(*n, e.path().string());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(std::move(f.second));
        return out;
    }
    int open(const std::string& path, int& fd) override {
        fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd < 0 ? errno : 0;
    }
    void close(int fd) override { v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        do r = v4l2_ioctl(fd, request, arg);
        while (r == -1 && errno == EINTR);
        return r == -1 ? errno : 0;
    }
    int mmap(int fd, std::size_t length, int64_t offset, void*& start) override {
        start = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        if (start == MAP_FAILED) {
            start = nullptr;
            return errno;
        }
        return 0;
    }
    void munmap(void* start, std::size_t length) override { v4l2_munmap(start, length); }
    int poll(int fd, int timeout_ms, short& events) override {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout_ms);
        events = r > 0 ? p.revents : 0;
        return r < 0 ? errno : 0;
    }
};

}  // namespace

std::shared_ptr<V4l2Device> libv4l2_device() { return std::make_shared<LibV4l2Device>(); }

std::shared_ptr<CaptureBackend> v4l2_capture(std::shared_ptr<V4l2Device> device) {
    return std::make_shared<V4l2Backend>(std::move(device));
}

}  // namespace kroa
