// The camera record over a store with a fake clock and the scripted camera, for the tests
// of the camera and of guard mode's supervisor.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera/camera_state.hpp"
#include "support/capture_fake.hpp"
#include "support/local_time.hpp"
#include "support/clock_fake.hpp"
#include "support/secret_box_fake.hpp"
#include "store/clip_name.hpp"
#include "store/settings_changes.hpp"
#include "support/temp_dir.hpp"

namespace kroa::test_support {

namespace fs = std::filesystem;

// Waits up to 10 s for `done`.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A 64 × 36 scene for guard mode: a still room for the 25 frames its background needs to
// settle, then a bright band that jumps between two places at each step.
inline std::vector<uint8_t> band(uint64_t step) {
    std::vector<uint8_t> f = ScriptedCamera::solid(64, 36, 60);
    if (step < 25) return f;
    const uint32_t from = step % 2 == 0 ? 0 : 8;
    for (uint32_t y = 0; y < 36; ++y)
        for (uint32_t x = from; x < from + 8; ++x)
            for (int c = 0; c < 3; ++c) f[(y * 64 + x) * 4 + static_cast<uint32_t>(c)] = 250;
    return f;
}

// The camera record over a store with a fake clock and the scripted camera. The camera
// thread, when one runs, is ended before the test's folders go.
struct CameraRig {
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv profile{"USERPROFILE", std::nullopt};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(local_ms(2024, 3, 9, 14, 0, 0));
    StoreHandle store = load_store(dir / "data", std::make_shared<MemorySecretBox>(), *clock);
    std::shared_ptr<ScriptedCamera> fake = std::make_shared<ScriptedCamera>();
    std::shared_ptr<CameraState> cam = new_camera_state(store, fake, clock);
    fs::path inbox = dir / "inbox";

    CameraRig() { EXPECT_TRUE(set_inbox(*store, inbox.string()).ok()); }
    ~CameraRig() {
        (void)set_camera(*store, false, "");
        (void)set_guard(*store, false, "medie", 0);
        fake->open_gate();
        EXPECT_TRUE(eventually([&] { return !cam->running.load(); })) << "the camera thread did not end";
    }

    // The frames the scripted camera gives: `frame(n)` after the clock moved `step_ms`.
    void frames(int64_t step_ms, std::function<std::vector<uint8_t>(uint64_t)> frame) {
        fake->script = [this, step_ms, frame = std::move(frame)](uint64_t n) {
            clock->advance(step_ms);
            return ScriptedCamera::Read{frame(n), ""};
        };
    }
    std::shared_ptr<const std::string> stored_jpeg() { return cam->picture.copy().jpeg; }
    bool stopped() {
        return eventually([&] { return !cam->running.load(); });
    }
    std::vector<fs::path> clips() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(inbox, ec))
            if (e.is_regular_file() && parse_clip_name(e.path().filename().string())) out.push_back(e.path());
        return out;
    }
};

}  // namespace kroa::test_support
