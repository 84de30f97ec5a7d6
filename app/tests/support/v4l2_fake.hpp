// V4L2 device nodes played in memory, for the V4L2 backend's tests: what each node answers
// to open and the ioctls the backend makes, memory-mapped buffers, and a script of what the
// driver hands out at each dequeue.
#pragma once

#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture_v4l2.hpp"

namespace kroa::test_support {

class FakeV4l2 final : public V4l2Device {
public:
    struct Format {
        uint32_t code = V4L2_PIX_FMT_YUYV;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;  // discrete sizes
        std::optional<v4l2_frmsize_stepwise> range;        // or one range of sizes
        bool emulated = false;                              // added by libv4l2
    };
    struct Node {
        std::string path;
        int open_error = 0;
        int querycap_error = 0;
        std::string card = "Webcam";
        uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        bool has_device_caps = true;  // caps in device_caps (else in capabilities)
        std::vector<Format> formats;
        // The pixel formats S_FMT takes as asked; any other becomes `fallback_code`.
        std::vector<uint32_t> accepts = {V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_MJPEG};
        uint32_t fallback_code = V4L2_PIX_FMT_YUYV;
        uint32_t width = 640, height = 480, code = V4L2_PIX_FMT_YUYV;  // the current format
        uint32_t row_padding = 0;                                       // bytes past each row
        uint32_t max_buffers = 4;
    };
    // What one dequeue gives, with the poll events that announce it.
    struct Event {
        std::vector<uint8_t> bytes;
        uint32_t flags = 0;
        int dqbuf_error = 0;
        short poll_events = POLLIN;
    };

    std::vector<Node> nodes_list;
    std::map<unsigned long, int> ioctl_errors;  // request → errno it fails with
    int first_s_fmt_error = 0;                  // errno of the first S_FMT only
    std::deque<Event> events;

    // What the backend did.
    std::vector<v4l2_pix_format> set_formats;  // every S_FMT as asked
    int opened = 0, closed = 0, unmapped = 0, streamoff = 0, queued_total = 0;

    std::vector<std::string> nodes() override {
        std::vector<std::string> out;
        for (const Node& n : nodes_list) out.push_back(n.path);
        return out;
    }

    int open(const std::string& path, int& fd) override {
        for (std::size_t i = 0; i < nodes_list.size(); ++i) {
            if (nodes_list[i].path != path) continue;
            if (nodes_list[i].open_error) return nodes_list[i].open_error;
            fd = static_cast<int>(100 + i);
            ++opened;
            return 0;
        }
        return ENOENT;
    }
    void close(int) override { ++closed; }

    int ioctl(int fd, unsigned long request, void* arg) override {
        Node& n = nodes_list.at(static_cast<std::size_t>(fd - 100));
        if (request == VIDIOC_QUERYCAP && n.querycap_error) return n.querycap_error;
        if (auto it = ioctl_errors.find(request); it != ioctl_errors.end()) return it->second;
        switch (request) {
            case VIDIOC_QUERYCAP: {
                auto* c = static_cast<v4l2_capability*>(arg);
                std::memcpy(c->card, n.card.data(), std::min(n.card.size(), sizeof c->card));
                if (n.has_device_caps) {
                    c->capabilities = n.caps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
                    c->device_caps = n.caps;
                } else {
                    c->capabilities = n.caps;
                }
                return 0;
            }
            case VIDIOC_ENUM_FMT: {
                auto* d = static_cast<v4l2_fmtdesc*>(arg);
                if (d->index >= n.formats.size()) return EINVAL;
                d->pixelformat = n.formats[d->index].code;
                d->flags = n.formats[d->index].emulated ? V4L2_FMT_FLAG_EMULATED : 0;
                return 0;
            }
            case VIDIOC_ENUM_FRAMESIZES: {
                auto* s = static_cast<v4l2_frmsizeenum*>(arg);
                for (const Format& f : n.formats) {
                    if (f.code != s->pixel_format) continue;
                    if (f.range) {
                        if (s->index != 0) return EINVAL;
                        s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                        s->stepwise = *f.range;
                        return 0;
                    }
                    if (s->index >= f.sizes.size()) return EINVAL;
                    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                    s->discrete.width = f.sizes[s->index].first;
                    s->discrete.height = f.sizes[s->index].second;
                    return 0;
                }
                return EINVAL;
            }
            case VIDIOC_S_FMT: {
                auto* f = static_cast<v4l2_format*>(arg);
                set_formats.push_back(f->fmt.pix);
                if (set_formats.size() == 1 && first_s_fmt_error) return first_s_fmt_error;
                n.width = f->fmt.pix.width;
                n.height = f->fmt.pix.height;
                const bool ok = std::find(n.accepts.begin(), n.accepts.end(), f->fmt.pix.pixelformat) != n.accepts.end();
                n.code = ok ? f->fmt.pix.pixelformat : n.fallback_code;
                fill_format(n, *f);
                return 0;
            }
            case VIDIOC_G_FMT: fill_format(n, *static_cast<v4l2_format*>(arg)); return 0;
            case VIDIOC_REQBUFS: {
                auto* r = static_cast<v4l2_requestbuffers*>(arg);
                r->count = std::min(r->count, n.max_buffers);
                buffers_.assign(r->count, Buffer{});
                for (Buffer& b : buffers_) b.bytes.assign(image_size(n) + 4096, 0);
                return 0;
            }
            case VIDIOC_QUERYBUF: {
                auto* b = static_cast<v4l2_buffer*>(arg);
                if (b->index >= buffers_.size()) return EINVAL;
                b->length = static_cast<uint32_t>(buffers_[b->index].bytes.size());
                b->m.offset = b->index * 0x100000;
                return 0;
            }
            case VIDIOC_QBUF: {
                auto* b = static_cast<v4l2_buffer*>(arg);
                if (b->index >= buffers_.size() || buffers_[b->index].queued) return EINVAL;
                buffers_[b->index].queued = true;
                ++queued_total;
                return 0;
            }
            case VIDIOC_DQBUF: {
                if (events.empty()) return EAGAIN;
                Event e = std::move(events.front());
                events.pop_front();
                if (e.dqbuf_error) return e.dqbuf_error;
                auto it = std::find_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.queued; });
                if (it == buffers_.end()) return EAGAIN;  // every buffer is still with the reader
                it->queued = false;
                std::copy(e.bytes.begin(), e.bytes.end(), it->bytes.begin());
                auto* b = static_cast<v4l2_buffer*>(arg);
                b->index = static_cast<uint32_t>(it - buffers_.begin());
                b->bytesused = static_cast<uint32_t>(e.bytes.size());
                b->flags = e.flags;
                return 0;
            }
            case VIDIOC_STREAMON: return 0;
            case VIDIOC_STREAMOFF: ++streamoff; return 0;
            default: return ENOTTY;
        }
    }

    int mmap(int, std::size_t length, int64_t offset, void*& start) override {
        const auto i = static_cast<std::size_t>(offset / 0x100000);
        if (i >= buffers_.size() || length != buffers_[i].bytes.size()) return EINVAL;
        start = buffers_[i].bytes.data();
        return 0;
    }
    void munmap(void*, std::size_t) override { ++unmapped; }

    int poll(int, int, short& got) override {
        got = events.empty() ? 0 : events.front().poll_events;
        return 0;
    }

    // Bytes per row of the node's current format.
    static uint32_t row_bytes(const Node& n) {
        const uint32_t bpp = n.code == V4L2_PIX_FMT_BGR24 || n.code == V4L2_PIX_FMT_RGB24 ? 3
                             : n.code == V4L2_PIX_FMT_YUYV                                 ? 2
                                                                                           : 4;
        return n.width * bpp + n.row_padding;
    }

private:
    struct Buffer {
        std::vector<uint8_t> bytes;
        bool queued = false;
    };

    static bool compressed(const Node& n) { return n.code == V4L2_PIX_FMT_MJPEG || n.code == V4L2_PIX_FMT_JPEG; }
    static std::size_t image_size(const Node& n) { return std::size_t{row_bytes(n)} * n.height; }
    static void fill_format(const Node& n, v4l2_format& f) {
        f.fmt.pix.width = n.width;
        f.fmt.pix.height = n.height;
        f.fmt.pix.pixelformat = n.code;
        f.fmt.pix.bytesperline = compressed(n) ? 0 : row_bytes(n);
        f.fmt.pix.sizeimage = static_cast<uint32_t>(image_size(n));
    }

    std::vector<Buffer> buffers_;
};

}  // namespace kroa::test_support
