#include "etichete/labeller.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "etichete/summary.hpp"
#include "etichete/wav.hpp"
#include "store/days.hpp"
#include "store/file_read.hpp"
#include "store/file_replace.hpp"
#include "store/label_cache.hpp"
#include "store/recording_name.hpp"
#include "store/text.hpp"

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

// Wall milliseconds of a file time.
std::int64_t file_time_ms(fs::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// The recordings of a day folder that have no valid label yet, latest time of day first.
std::vector<WorkItem> day_work(const std::string& folder, std::int64_t now_ms) {
    const LabelCache cache = load_label_cache(folder);
    std::vector<WorkItem> work;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return work;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = name_text(it->path());
        if (!parse_recording_name(name)) continue;
        std::error_code e1, e2;
        const auto written = it->last_write_time(e1);
        const std::uint64_t size = it->file_size(e2);
        if (e1 || e2) continue;
        if (now_ms - file_time_ms(written) < kLabelMinAgeMs) continue;
        if (auto c = cache.find(name);
            c != cache.end() && c->second.v == kAnalysisVersion && c->second.marime == size)
            continue;
        work.push_back({name, size});
    }
    std::sort(work.rbegin(), work.rend());
    return work;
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
    for (const std::string& folder : folders) {
        work.push_back(day_work(folder, state.clock->now_ms()));
        total += static_cast<std::int64_t>(work.back().size());
    }
    state.etichete_ramase.store(total);

    const std::int64_t mono = state.clock->mono_ms();
    std::erase_if(state.retry_after, [&](const auto& e) { return e.second <= mono; });
    for (std::size_t d = 0; d < folders.size(); ++d) {
        if (work[d].empty() || state.retry_after.contains(folders[d])) continue;
        const std::string& folder = folders[d];
        for (const WorkItem& item : work[d]) {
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
    StopFlag never;  // the labeller runs as long as the program
    for (;;) {
        const bool busy = label_worker_run(*state);
        never.sleep_for_ms(busy ? kLabelBusySleepMs : kLabelIdleSleepMs);
    }
}

void label_worker_start(std::shared_ptr<LabellerState> state) {
    if (state->started.exchange(true)) return;
    if (!state->model) return;  // a program built without weights labels nothing
    try {
        std::thread t([state] {
            pthread_setname_np(pthread_self(), "etichete");
            label_loop(state);
        });
        t.detach();
    } catch (const std::system_error&) {
        // No thread: labelling stays off until the program starts again.
    }
}

}  // namespace kroa
