// Guard mode's supervisor, the thread "paza": every 2 s it starts the camera when guard mode
// should watch (a failed camera run is tried again only after 30 s), and about once an hour
// it moves camera clips older than the setting `clip_zile` to the Trash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "camera/camera_state.hpp"
#include "platform/trash.hpp"
#include "store/store.hpp"

namespace kroa {

inline constexpr int64_t kGuardPassMs = 2'000;
inline constexpr int64_t kGuardRetryMs = 30'000;
inline constexpr int64_t kRetentionEveryMs = 3'600'000;

// Starts "paza" on the camera record; it runs until the process ends. Clips leave through
// `trash`.
void guard_worker_start(std::shared_ptr<CameraState> camera, std::shared_ptr<Trash> trash);

// One pass of the supervisor. `last_sweep_ms` is the monotonic time of its last retention
// sweep (nothing before the first), kept by the loop from pass to pass. The retry and the
// sweep count monotonic time, so a wall clock set back or forward delays neither.
void housekeeping_pass(const std::shared_ptr<CameraState>& camera, Trash& trash,
                       std::optional<int64_t>& last_sweep_ms);

// The local date, "%Y-%m-%d", of the instant `days` × 86,400 s before now. Day folders whose
// names sort before it are swept; the cutoff's own day is kept.
std::string retention_cutoff(const Clock& clock, uint32_t days);

// The full paths of the camera clips in the day folders of `inbox` that sort before `cutoff`.
// Only real day folders are looked into, and only regular files with a clip's name are
// taken; nothing reached through a link.
std::vector<std::string> clips_before(const std::filesystem::path& inbox, const std::string& cutoff);

// Moves the clips older than `days` (0: keep all) of the recordings folder to the Trash with
// their notes. Failures are left for the next sweep.
void delete_old_recordings(Store& store, uint32_t days, const Clock& clock, Trash& trash);

}  // namespace kroa
