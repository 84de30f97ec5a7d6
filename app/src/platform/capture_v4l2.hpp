// Webcams through V4L2. libv4l2 turns the formats cameras send into BGR24; Motion-JPEG is
// taken as it comes and drawn by libjpeg-turbo. Frames come through memory-mapped buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.hpp"

namespace kroa {

// The system calls the backend makes on device nodes, so that they can be played by a test.
// Each call answers 0 or the errno value of its failure.
class V4l2Device {
public:
    virtual ~V4l2Device() = default;
    // The device nodes to look at, "/dev/video0" before "/dev/video1" before "/dev/video10".
    virtual std::vector<std::string> nodes() = 0;
    virtual int open(const std::string& path, int& fd) = 0;
    virtual void close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int mmap(int fd, std::size_t length, int64_t offset, void*& start) = 0;
    virtual void munmap(void* start, std::size_t length) = 0;
    // Waits up to timeout_ms for the device; `events` gets the poll events that came (0: none).
    virtual int poll(int fd, int timeout_ms, short& events) = 0;
};

// The real calls, through libv4l2.
std::shared_ptr<V4l2Device> libv4l2_device();

// How long one read waits for a frame. With kMaxEmptyReads, a camera that sends nothing for
// about ten seconds ends its run.
inline constexpr int kV4l2ReadWaitMs = 50;
// Buffers the driver fills while the previous frame is read.
inline constexpr uint32_t kV4l2Buffers = 4;

// The devices are the nodes that capture video; each is named by its card name, or
// "Camera N" (its place in the list) when that is empty or cannot be read.
std::shared_ptr<CaptureBackend> v4l2_capture(std::shared_ptr<V4l2Device> device);

}  // namespace kroa
