#include "labels/labeller.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "labels/summary.hpp"
#include "labels/wav.hpp"
#include "store/days.hpp"
#include "store/label_cache.hpp"
#include "store/recording_name.hpp"

namespace kroa {

namespace {

namespace fs = std::filesystem;

struct WorkItem {
    std::string name;
    std::uint64_t size = 0;
    auto operator<=>(const WorkItem&) const = default;
};

// A file name as text: bytes that are not UTF-8 become U+FFFD.
std::string name_text(const fs::path& p) {
    const std::string raw = p.filename().string();
    if (valid_utf8(raw)) return raw;
    std::string out;
    for (std::size_t pos = 0; pos < raw.size();) append_char(out, next_char(raw, pos));
    return out;
}

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Wall milliseconds of a file time, cut toward zero.
std::int64_t file_time_ms(const timespec& t) { return nanoseconds(t) / 1'000'000; }

struct DayWork {
    std::vector<WorkItem> items;
    // False when something may give work later without the folder changing: a file still too
    // young, an entry or listing that could not be read.
    bool settled = true;
};

// The recordings of a day folder that have no valid label yet, latest time of day first.
DayWork day_work(const std::string& folder, std::int64_t now_ms) {
    const LabelCache cache = load_label_cache(folder);
    DayWork work;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        work.settled = false;
        return work;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            work.settled = false;
            break;
        }
        const std::string name = name_text(it->path());
        if (!parse_recording_name(name)) continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0) {
            work.settled = false;
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;  // a folder or device has no size to label
        if (now_ms - file_time_ms(st.st_mtim) < kLabelMinAgeMs) {
            work.settled = false;
            continue;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (auto c = cache.find(name);
            c != cache.end() && c->second.v == kAnalysisVersion && c->second.marime == size)
            continue;
        work.items.push_back({name, size});
    }
    std::sort(work.items.rbegin(), work.items.rend());
    return work;
}

// What a day folder and its etichete.json look like now; nothing when either cannot be read.
std::optional<LabellerState::DayStamp> day_stamp(const std::string& folder) {
    struct stat d {}, c {};
    if (::stat(folder.c_str(), &d) != 0 || ::stat(join_path(folder, "etichete.json").c_str(), &c) != 0)
        return std::nullopt;
    return LabellerState::DayStamp{nanoseconds(d.st_mtim), nanoseconds(c.st_mtim),
                                   static_cast<std::int64_t>(c.st_size),
                                   static_cast<std::uint64_t>(c.st_ino)};
}

// A change within the file system's timestamp tick may leave a time as it was, so stamps
// that recent are not trusted to show the next change.
bool stamp_recent(const LabellerState::DayStamp& s, std::int64_t now_ms) {
    return now_ms - s.folder_ns / 1'000'000 < kLabelMinAgeMs ||
           now_ms - s.cache_ns / 1'000'000 < kLabelMinAgeMs;
}

Analiza empty_analysis(std::uint64_t size) {
    Analiza a;
    a.marime = size;
    return a;
}

// The analysis of one recording; one that cannot be read or classified gets the empty one.
Analiza analyse(const YamnetModel& model, const std::string& path, std::uint64_t size) {
    try {
        auto samples = read_wav_mono16k(path);
        if (!samples) return empty_analysis(size);
        return summarize_recording(model, *samples, size);
    } catch (const std::exception&) {
        return empty_analysis(size);  // out of memory on a huge file: the pass goes on
    }
}

}  // namespace

std::shared_ptr<LabellerState> make_labeller_state(StoreHandle store, const YamnetModel* model,
                                                   std::shared_ptr<Clock> clock) {
    auto state = std::make_shared<LabellerState>();
    state->store = std::move(store);
    state->model = model;
    state->clock = std::move(clock);
    return state;
}

bool label_worker_run(LabellerState& state) {
    if (!state.model) return false;
    std::vector<std::string> folders;
    for (const DaySummary& day : list_days(*state.store, std::nullopt))
        folders.push_back(join_path(settings_snapshot(*state.store).inbox, day.zi));
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return fs::path(a) < fs::path(b); });
    std::reverse(folders.begin(), folders.end());

    std::vector<std::vector<WorkItem>> work;
    std::int64_t total = 0;
    std::map<std::string, LabellerState::QuietDay> quiet;  // days gone from the list drop out
    for (const std::string& folder : folders) {
        const auto stamp = day_stamp(folder);  // before the listing, so a change after it shows
        const std::int64_t mono = state.clock->mono_ms();
        if (auto q = state.quiet_days.find(folder);
            stamp && q != state.quiet_days.end() && q->second.stamp == *stamp &&
            mono - q->second.since_mono < kLabelQuietMs) {
            quiet.insert(*q);
            work.emplace_back();  // nothing to do, as at its last visit
            continue;
        }
        const std::int64_t now = state.clock->now_ms();
        DayWork day = day_work(folder, now);
        if (stamp && day.settled && day.items.empty() && !stamp_recent(*stamp, now))
            quiet[folder] = {*stamp, mono};
        total += static_cast<std::int64_t>(day.items.size());
        work.push_back(std::move(day.items));
    }
    state.quiet_days = std::move(quiet);
    state.etichete_ramase.store(total);

    const std::int64_t mono = state.clock->mono_ms();
    std::erase_if(state.retry_after, [&](const auto& e) { return e.second <= mono; });
    for (std::size_t d = 0; d < folders.size(); ++d) {
        if (work[d].empty() || state.retry_after.contains(folders[d])) continue;
        const std::string& folder = folders[d];
        for (const WorkItem& item : work[d]) {
            if (state.stop.stop_requested()) return true;  // quitting: the rest waits for the next run
            const Analiza result = analyse(*state.model, join_path(folder, item.name), item.size);
            std::error_code ec;
            if (!fs::is_directory(folder, ec)) return true;  // the day went away
            LabelCache cache = load_label_cache(folder);
            cache[item.name] = result;
            std::erase_if(cache, [&](const auto& e) {  // entries of files that are gone
                struct stat st {};
                return ::stat(join_path(folder, e.first).c_str(), &st) != 0;
            });
            const Status written = write_file_replace(join_path(folder, "etichete.json"),
                                                      write_label_map(cache));
            state.etichete_ramase.store(std::max<std::int64_t>(0, state.etichete_ramase.load() - 1));
            if (!written) {
                // This result is lost; the day waits a minute before it is tried again.
                state.retry_after[folder] = state.clock->mono_ms() + kLabelRetryMs;
                return true;
            }
        }
        return true;
    }
    return false;
}

void label_loop(std::shared_ptr<LabellerState> state) {
    while (!state->stop.stop_requested()) {
        const bool busy = label_worker_run(*state);
        state->stop.sleep_for_ms(busy ? kLabelBusySleepMs : kLabelIdleSleepMs);
    }
}

void label_worker_start(std::shared_ptr<LabellerState> state) {
    if (state->started.exchange(true)) return;
    if (!state->model) return;  // a program built without weights labels nothing
    state->running = true;
    try {
        std::thread t([state] {
            pthread_setname_np(pthread_self(), "etichete");
            label_loop(state);
            state->running = false;
        });
        t.detach();
    } catch (const std::system_error&) {
        // No thread: labelling stays off until the program starts again.
        state->running = false;
    }
}

bool label_worker_stop(LabellerState& state, int64_t timeout_ms) {
    state.stop.request_stop();
    return wait_until_cleared(state.running, timeout_ms);
}

}  // namespace kroa
