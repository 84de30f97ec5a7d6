// A camera that draws its own pictures, for the end-to-end tests only (machines that run
// them have no webcam): a still room in which, for a few seconds after the camera opens, a
// bright square crosses from left to right. The program uses it only when the test setting
// KROA_TEST_CAMERA is "miscare"; no user ever sees it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/capture.hpp"

namespace kroa {

inline constexpr uint32_t kDrawnWidth = 640;
inline constexpr uint32_t kDrawnHeight = 360;
inline constexpr int64_t kDrawnFrameMs = 100;
// The square moves from this long after the camera opens until kDrawnMotionEndMs.
inline constexpr int64_t kDrawnMotionStartMs = 6'000;
inline constexpr int64_t kDrawnMotionEndMs = 10'000;

std::shared_ptr<CaptureBackend> drawn_test_camera();

}  // namespace kroa
