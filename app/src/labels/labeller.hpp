// The labeller: one background thread ("etichete") that gives every stored recording its
// analysis in its day folder's etichete.json, newest day first, one day per pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "store/store.hpp"
#include "yamnet/model.hpp"

namespace kroa {

struct LabellerState {
    StoreHandle store;
    // -1 until the first pass has counted; then the recordings still waiting for labels.
    std::atomic<std::int64_t> etichete_ramase{-1};
    std::atomic<bool> started{false};
    // Quitting asks the thread to end (between recordings) and waits for `running` to drop.
    StopFlag stop;
    std::atomic<bool> running{false};

    // The classifier's weights; null when the program has none, and then nothing is labelled.
    const YamnetModel* model = nullptr;
    std::shared_ptr<Clock> clock;
    // Day folders whose etichete.json could not be written, with the monotonic time before
    // which they are not worked on again. Only the labeller thread uses it.
    std::map<std::string, std::int64_t> retry_after;

    // Day folders that had nothing to do at their last visit, with what their folder and
    // etichete.json looked like then. Filing or removing a recording renames it in or out
    // (the folder's time changes) and every cache write replaces the file (a new inode), so a
    // day whose stamps still match is passed over without listing or parsing it. Only the
    // labeller thread uses it.
    struct DayStamp {
        std::int64_t folder_ns = 0;
        std::int64_t cache_ns = 0;
        std::int64_t cache_size = 0;
        std::uint64_t cache_inode = 0;
        auto operator<=>(const DayStamp&) const = default;
    };
    struct QuietDay {
        DayStamp stamp;
        std::int64_t since_mono = 0;  // an entry is trusted for kLabelQuietMs from here
    };
    std::map<std::string, QuietDay> quiet_days;
};

inline constexpr std::int64_t kLabelMinAgeMs = 5'000;     // files younger than this wait
inline constexpr std::int64_t kLabelRetryMs = 60'000;     // an unwritable day waits this long
// A quiet day is examined in full again after this long, in case a file was changed in place.
inline constexpr std::int64_t kLabelQuietMs = 600'000;
inline constexpr std::int64_t kLabelBusySleepMs = 1'000;
inline constexpr std::int64_t kLabelIdleSleepMs = 20'000;

std::shared_ptr<LabellerState> make_labeller_state(StoreHandle store, const YamnetModel* model,
                                                   std::shared_ptr<Clock> clock);

// Starts the thread once (later calls return at once); without a model it starts nothing.
void label_worker_start(std::shared_ptr<LabellerState> state);

// The thread's loop: a pass, then 1 s after a pass that labelled, 20 s after one that did not;
// until stop is asked for.
void label_loop(std::shared_ptr<LabellerState> state);

// Quitting: asks the thread to end and waits at most timeout_ms. True when none runs.
bool label_worker_stop(LabellerState& state, int64_t timeout_ms);

// One pass; true when it worked on a day folder.
bool label_worker_run(LabellerState& state);

}  // namespace kroa
