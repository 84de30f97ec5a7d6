#include "platform/capture_pattern.hpp"

#include <chrono>
#include <thread>

namespace kroa {

namespace {

constexpr uint32_t kSquare = 80;
// Rows carry padding, as many drivers give them.
constexpr std::size_t kStride = kDrawnWidth * 3 + 64;

class DrawnSession final : public CaptureSession {
public:
    std::vector<NativeFormat> native_formats() override { return {{kDrawnWidth, kDrawnHeight, 0}}; }

    Result<FrameLayout> start(const std::optional<NativeFormat>&) override {
        opened_ = std::chrono::steady_clock::now();
        bytes_.assign(kStride * kDrawnHeight, 0);
        return FrameLayout{kDrawnWidth, kDrawnHeight, PixelLayout::Bgr24, static_cast<int64_t>(kStride)};
    }

    Result<std::optional<std::span<const uint8_t>>> read() override {
        ++count_;
        std::this_thread::sleep_until(opened_ + std::chrono::milliseconds(kDrawnFrameMs * count_));
        const int64_t t = kDrawnFrameMs * count_;
        draw(t >= kDrawnMotionStartMs && t < kDrawnMotionEndMs
                 ? std::optional<uint32_t>(
                       static_cast<uint32_t>((t - kDrawnMotionStartMs) / kDrawnFrameMs * 40 % (kDrawnWidth - kSquare)))
                 : std::nullopt);
        return std::optional<std::span<const uint8_t>>(std::span<const uint8_t>(bytes_));
    }

private:
    // A grey room lit from the left; the square, when there is one, at column x.
    void draw(std::optional<uint32_t> x) {
        for (uint32_t r = 0; r < kDrawnHeight; ++r) {
            uint8_t* row = bytes_.data() + r * kStride;
            for (uint32_t c = 0; c < kDrawnWidth; ++c) {
                const bool square = x && c >= *x && c < *x + kSquare && r >= 140 && r < 140 + kSquare;
                const auto v = static_cast<uint8_t>(square ? 240 : 70 + c * 40 / kDrawnWidth);
                row[c * 3] = v;
                row[c * 3 + 1] = v;
                row[c * 3 + 2] = v;
            }
        }
    }

    std::chrono::steady_clock::time_point opened_;
    int64_t count_ = 0;
    std::vector<uint8_t> bytes_;
};

class DrawnCamera final : public CaptureBackend {
public:
    Result<std::vector<VideoDevice>> devices() override {
        return std::vector<VideoDevice>{{"Kroa test camera", "test"}};
    }
    Result<std::unique_ptr<CaptureSession>> open(const VideoDevice&) override {
        return std::unique_ptr<CaptureSession>(std::make_unique<DrawnSession>());
    }
};

}  // namespace

std::shared_ptr<CaptureBackend> drawn_test_camera() { return std::make_shared<DrawnCamera>(); }

}  // namespace kroa
