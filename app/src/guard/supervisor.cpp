#include "guard/supervisor.hpp"

#include <chrono>
#include <thread>

#include "base/text.hpp"
#include "base/thread.hpp"
#include "store/clip_name.hpp"
#include "store/filing.hpp"
#include "store/media_files.hpp"
#include "store/recording_name.hpp"

namespace kroa {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

[[noreturn]] void housekeeping_loop(const std::shared_ptr<CameraState>& camera, const std::shared_ptr<Trash>& trash) {
    std::optional<int64_t> last_sweep_ms;
    for (;;) {
        housekeeping_pass(camera, *trash, last_sweep_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(kGuardPassMs));
    }
}

// A clip that retention may move: a regular file (not a link) whose name, valid UTF-8, is a
// clip's name. Anything else would make the Trash refuse the whole sweep.
bool is_clip_file(const fs::directory_entry& e) {
    std::error_code ec;
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) return false;
    const std::string name = e.path().filename().string();
    return valid_utf8(name) && parse_clip_name(name).has_value();
}

// The entries of a folder; one that cannot be listed, or an entry that cannot be read, is
// skipped.
template <class F>
void for_each_entry(const fs::path& folder, F&& f) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) f(*it);
}

}  // namespace

void guard_worker_start(std::shared_ptr<CameraState> camera, std::shared_ptr<Trash> trash) {
    // Without the thread there is no supervision; nothing else depends on it.
    (void)spawn_named_thread("paza", [camera = std::move(camera), trash = std::move(trash)] {
        housekeeping_loop(camera, trash);
    });
}

void housekeeping_pass(const std::shared_ptr<CameraState>& camera, Trash& trash,
                       std::optional<int64_t>& last_sweep_ms) {
    const Settings s = settings_snapshot(*camera->store);
    const int64_t now = camera->clock->mono_ms();
    if (guard_active(s, *camera->clock) && now - camera->last_failure_at.load() > kGuardRetryMs)
        camera_worker_start(camera);
    if (s.clip_zile != 0 && (!last_sweep_ms || now - *last_sweep_ms > kRetentionEveryMs)) {
        delete_old_recordings(*camera->store, s.clip_zile, *camera->clock, trash);
        last_sweep_ms = now;
    }
}

std::string retention_cutoff(const Clock& clock, uint32_t days) {
    return day_folder_name(clock.local(clock.now_ms() - int64_t{days} * kMsPerDay));
}

std::vector<std::string> clips_before(const fs::path& inbox, const std::string& cutoff) {
    std::vector<std::string> out;
    for_each_entry(inbox, [&](const fs::directory_entry& day) {
        const std::string name = day.path().filename().string();
        std::error_code ec;
        if (!is_day_name(name) || name >= cutoff || day.is_symlink(ec)) return;
        for_each_entry(day.path(), [&](const fs::directory_entry& f) {
            if (is_clip_file(f)) out.push_back(f.path().string());
        });
    });
    return out;
}

void delete_old_recordings(Store& store, uint32_t days, const Clock& clock, Trash& trash) {
    if (days == 0) return;
    const std::string cutoff = retention_cutoff(clock, days);
    const std::vector<std::string> clips = clips_before(settings_snapshot(store).inbox, cutoff);
    if (clips.empty()) return;
    (void)delete_recordings(store, clips, trash);
}

}  // namespace kroa
