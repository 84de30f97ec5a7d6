// The camera record: the webcam is open only while something wants it (the page asking for a
// picture, or guard mode). Its thread "camera" runs one capture run, hands every frame to
// guard mode and makes at most one JPEG picture a second for the page.
//
// Locks: `recorder` before `error`, and `recorder` before the store's lock; `picture` and
// `error` are never held together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "guard/recorder.hpp"
#include "platform/capture.hpp"
#include "store/json_forms.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

namespace kroa {

// Every interval here is counted on the monotonic clock, so a wall clock set back or forward
// neither freezes the picture nor stops the camera; "never" is an instant long before any.
inline constexpr int64_t kNeverMs = std::numeric_limits<int64_t>::min() / 4;
// A picture asked for this long ago still keeps the camera open.
inline constexpr int64_t kPictureWantedMs = 14'999;
// At most one picture is made in this time.
inline constexpr int64_t kPictureEveryMs = 1'000;
// A picture older than this is never served.
inline constexpr int64_t kPictureFreshMs = 10'000;

struct StoredPicture {
    int64_t taken_at = kNeverMs;              // monotonic time of the frame it was made from
    std::shared_ptr<const std::string> jpeg;  // replaced whole, never changed
};

struct CameraState {
    CameraState(StoreHandle s, std::shared_ptr<CaptureBackend> b, std::shared_ptr<Clock> c)
        : store(std::move(s)), backend(std::move(b)), clock(std::move(c)) {}

    const StoreHandle store;
    const std::shared_ptr<CaptureBackend> backend;
    const std::shared_ptr<Clock> clock;
    std::atomic<int64_t> requested_at{kNeverMs};  // the last picture request, monotonic
    Guarded<StoredPicture> picture{"camera picture"};
    Guarded<std::string> error{"camera error"};  // empty: none
    Guarded<ClipRecorder> recorder{"camera recorder"};
    std::atomic<int64_t> last_failure_at{kNeverMs};  // the end of the last failed run, monotonic
    std::atomic<bool> running{false};         // a camera thread exists
    std::atomic<bool> held{false};            // stopped for quitting or an install: no run starts
    std::mutex run_end_mutex;                 // with run_ended: waiting for the thread to end
    std::condition_variable run_ended;
};

std::shared_ptr<CameraState> new_camera_state(StoreHandle store, std::shared_ptr<CaptureBackend> backend,
                                              std::shared_ptr<Clock> clock);

// Guard mode should watch now: switched on, the listening schedule allows this minute and
// the user's pause is over.
bool guard_active(const Settings& settings, const Clock& clock);

// The motion percent at which guard mode counts a frame as moving: "mica" 3, "mare" 0.4,
// any other word 1.
float guard_threshold(const std::string& paza_sens);

// Starts the thread "camera" unless one exists; the stored picture is dropped first.
void camera_worker_start(const std::shared_ptr<CameraState>& camera);

// The thread's body: one capture run, then the open clip is filed, the run's error kept,
// the picture dropped and `running` cleared.
void camera_loop(const std::shared_ptr<CameraState>& camera);

// Capture goes on while a picture was asked for within 15 s and pictures are switched on,
// or while guard mode is active.
bool camera_keep_going(CameraState& camera);

// One frame: through guard mode (or the open clip finished when guard mode is off), then a
// picture when one is wanted and the last is a second old.
void on_camera_frame(CameraState& camera, uint32_t width, uint32_t height, std::span<const uint8_t> bgra);

// The latest picture, under 10 s old. Errors: "oprita" (pictures switched off), the camera's
// error text, or "porneste" while the camera starts. Keeps the camera open for 15 s more.
Result<std::shared_ptr<const std::string>> camera_picture(const std::shared_ptr<CameraState>& camera);

CamStatus camera_status(CameraState& camera);

// Stops the camera for quitting or installing an update: no new run starts and no new clip
// opens, the running thread is waited for up to `wait_ms`, then the open clip is filed. False
// when the thread did not end in time (it still opens no clip).
bool stop_camera(CameraState& camera, int64_t wait_ms);

// Lets the camera start again after stop_camera (an install that did not happen).
void resume_camera(CameraState& camera);

// Files the clips a crash left in the staging folder (file_cut_clips), before guard mode
// starts; what could not be filed, or was filed without its index in front, shows as the clip
// error, as a clip that fails while recording does. Result: the errors, one a clip.
std::vector<std::string> file_cut_clips_at_start(CameraState& camera);

}  // namespace kroa
