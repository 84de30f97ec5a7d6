#include "camera/camera_state.hpp"

#include <chrono>

#include "base/thread.hpp"
#include "camera/picture.hpp"
#include "pcmic/schedule.hpp"

namespace kroa {

namespace {

void drop_picture(CameraState& camera) {
    auto p = camera.picture.lock();
    p->jpeg.reset();
}

void end_run(CameraState& camera) {
    std::lock_guard<std::mutex> l(camera.run_end_mutex);
    camera.running.exchange(false);
    camera.run_ended.notify_all();
}

}  // namespace

std::shared_ptr<CameraState> new_camera_state(StoreHandle store, std::shared_ptr<CaptureBackend> backend,
                                              std::shared_ptr<Clock> clock) {
    return std::make_shared<CameraState>(std::move(store), std::move(backend), std::move(clock));
}

bool guard_active(const Settings& settings, const Clock& clock) {
    if (!settings.paza_camera) return false;
    const int64_t now = clock.now_ms();
    if (!schedule_allows_at(settings.program, clock, now)) return false;
    return now >= settings.pauza_pana;
}

float guard_threshold(const std::string& paza_sens) {
    if (paza_sens == "mica") return 3.0f;
    if (paza_sens == "mare") return 0.4f;
    return 1.0f;
}

void camera_worker_start(const std::shared_ptr<CameraState>& camera) {
    if (camera->running.exchange(true)) return;
    // Checked after `running` is set, so stop_camera either sees this run or stops it here.
    if (camera->held.load()) {
        end_run(*camera);
        return;
    }
    drop_picture(*camera);
    // Without a thread nothing would ever clear `running`, and no later request could start one.
    if (!spawn_named_thread("camera", [camera] { camera_loop(camera); })) end_run(*camera);
}

void camera_loop(const std::shared_ptr<CameraState>& camera) {
    CameraState& c = *camera;
    const std::string name = settings_snapshot(*c.store).camera_nume;
    const Status run = capture_camera(
        *c.backend, name, [&c] { return camera_keep_going(c); },
        [&c](uint32_t w, uint32_t h, std::span<const uint8_t> frame) { on_camera_frame(c, w, h, frame); });
    {
        auto rec = c.recorder.lock();
        finish_clip(*rec, settings_snapshot(*c.store).inbox, *c.clock);
    }
    if (!run) {
        c.last_failure_at.exchange(c.clock->mono_ms());
        *c.error.lock() = run.error();
    } else {
        c.error.lock()->clear();
    }
    drop_picture(c);
    end_run(c);
}

bool camera_keep_going(CameraState& camera) {
    if (camera.held.load()) return false;
    if (camera.clock->mono_ms() - camera.requested_at.load() <= kPictureWantedMs &&
        settings_snapshot(*camera.store).camera)
        return true;
    return guard_active(settings_snapshot(*camera.store), *camera.clock);
}

void on_camera_frame(CameraState& camera, uint32_t width, uint32_t height, std::span<const uint8_t> bgra) {
    const FrameTime at{camera.clock->now_ms(), camera.clock->mono_ms()};
    const int64_t t = at.mono_ms;
    const Settings s = settings_snapshot(*camera.store);
    const bool guarding = guard_active(s, *camera.clock);
    {
        auto rec = camera.recorder.lock();
        // Once stopped, a frame still in flight must not open a clip the exit would cut.
        if (camera.held.load()) return;
        if (guarding)
            guard_step(*rec, width, height, bgra, at, s.inbox, guard_threshold(s.paza_sens), *camera.clock);
        else
            finish_clip(*rec, s.inbox, *camera.clock);
    }
    if (camera.clock->mono_ms() - camera.requested_at.load() > kPictureWantedMs) return;
    if (!settings_snapshot(*camera.store).camera) return;
    {
        auto p = camera.picture.lock();
        if (p->jpeg && t - p->taken_at < kPictureEveryMs) return;
    }
    Result<std::string> jpeg = frame_to_jpeg(width, height, bgra);
    if (!jpeg) {
        *camera.error.lock() = jpeg.error();
        return;
    }
    {
        auto p = camera.picture.lock();
        p->taken_at = t;
        p->jpeg = std::make_shared<const std::string>(std::move(*jpeg));
    }
    camera.error.lock()->clear();
}

Result<std::shared_ptr<const std::string>> camera_picture(const std::shared_ptr<CameraState>& camera) {
    if (!settings_snapshot(*camera->store).camera) return err("oprita");
    camera->requested_at.exchange(camera->clock->mono_ms());
    camera_worker_start(camera);
    {
        auto p = camera->picture.lock();
        if (p->jpeg && camera->clock->mono_ms() - p->taken_at < kPictureFreshMs) return p->jpeg;
    }
    std::string error = camera->error.copy();
    if (!error.empty()) return err(std::move(error));
    return err("porneste");
}

CamStatus camera_status(CameraState& camera) {
    auto rec = camera.recorder.lock();
    CamStatus c;
    c.activa = camera.running.load();
    c.paza = c.activa && guard_active(settings_snapshot(*camera.store), *camera.clock);
    c.eroare = camera.error.copy();
    c.miscare = c.paza ? rec->motion : 0.0f;
    c.filmeaza = rec->clip.has_value();
    c.paza_eroare = rec->error;
    return c;
}

bool stop_camera(CameraState& camera, int64_t wait_ms) {
    camera.held.exchange(true);
    bool ended = false;
    {
        std::unique_lock<std::mutex> l(camera.run_end_mutex);
        ended = camera.run_ended.wait_for(l, std::chrono::milliseconds(wait_ms),
                                          [&camera] { return !camera.running.load(); });
    }
    finish_clip_now(
        camera.recorder, [&camera] { return std::filesystem::path(settings_snapshot(*camera.store).inbox); },
        *camera.clock);
    return ended;
}

void resume_camera(CameraState& camera) { camera.held.exchange(false); }

std::vector<std::string> file_cut_clips_at_start(CameraState& camera) {
    auto rec = camera.recorder.lock();
    std::vector<std::string> errors = file_cut_clips(settings_snapshot(*camera.store).inbox, *camera.clock);
    std::string shown;
    for (const std::string& e : errors) shown += (shown.empty() ? "" : "; ") + e;
    if (!shown.empty()) rec->error = std::move(shown);
    return errors;
}

}  // namespace kroa
