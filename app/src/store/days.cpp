#include "store/days.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "base/file_read.hpp"
#include "base/text.hpp"
#include "store/clip_name.hpp"
#include "store/label_cache.hpp"
#include "store/recording_name.hpp"
#include "store/store.hpp"

namespace kroa {

namespace {

// Remembers each source's answer, since a day holds many recordings of few sources.
class SourceMatcher {
public:
    explicit SourceMatcher(const SourceFilter& filter) : filter_(filter) {}

    bool matches(std::string_view source) {
        if (!filter_) return true;
        for (const auto& [name, ok] : known_)
            if (name == source) return ok;
        bool ok = source_allowed(filter_, source);
        known_.emplace_back(std::string(source), ok);
        return ok;
    }

private:
    const SourceFilter& filter_;
    std::vector<std::pair<std::string, bool>> known_;  // few sources: a list is quickest
};

// Closes a DIR* at the end of a scope.
struct DirCloser {
    DIR* d;
    ~DirCloser() {
        if (d) ::closedir(d);
    }
};

// The names in a folder, "." and ".." left out; empty when it cannot be listed.
std::vector<std::string> folder_names(DIR* d) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    return names;
}

bool is_folder(int parent_fd, const dirent* e) {
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
    struct stat st;  // follows links
    return ::fstatat(parent_fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Size of one entry as the listing shows it (a link is not followed); nothing when the
// entry cannot be read any more.
std::optional<uint64_t> entry_size(int dir_fd, const std::string& name) {
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

// One day folder, listed once for all parts of the view.
struct DayFolder {
    std::string path;
    int fd = -1;
    std::vector<std::string> names;

    explicit DayFolder(std::string p) : path(std::move(p)) {
        DIR* d = ::opendir(path.c_str());
        if (!d) return;
        names = folder_names(d);
        fd = ::dup(::dirfd(d));
        ::closedir(d);
    }
    ~DayFolder() {
        if (fd >= 0) ::close(fd);
    }
    DayFolder(const DayFolder&) = delete;
    DayFolder& operator=(const DayFolder&) = delete;

    bool listed() const { return fd >= 0; }
};

std::vector<NoiseEvent> recordings_of(const DayFolder& day, const LabelCache& labels, const NoteMap& notes) {
    std::vector<NoiseEvent> events;
    if (!day.listed()) return events;
    for (const auto& name : day.names) {
        auto rec = parse_recording_name(name);
        if (!rec) continue;
        auto size = entry_size(day.fd, name);
        if (!size) continue;
        NoiseEvent ev;
        ev.ora = std::move(rec->ora);
        ev.sec = rec->sec;
        ev.durata = rec->durata;
        ev.varf = rec->varf;
        ev.telefon = std::move(rec->telefon);
        ev.cale = join_path(day.path, name);
        ev.marime = *size;
        if (auto it = labels.find(name); it != labels.end()) {
            ev.etichete = label_text(it->second);
            ev.sunete = it->second.top;
        }
        if (auto it = notes.find(name); it != notes.end()) ev.nota = it->second;
        events.push_back(std::move(ev));
    }
    std::stable_sort(events.begin(), events.end(), [](const NoiseEvent& a, const NoiseEvent& b) {
        if (a.sec != b.sec) return a.sec < b.sec;
        return a.telefon < b.telefon;
    });
    return events;
}

// Reads a level log line by line through an 8 KiB buffer; a line that is not UTF-8 or a
// read error ends the reading and keeps the points so far.
std::vector<LevelPoint> read_level_log(int dir_fd, const std::string& name) {
    std::vector<LevelPoint> points;
    int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return points;
    std::string line;
    bool stop = false;
    auto take_line = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!valid_utf8(line)) {
            stop = true;
            return;
        }
        if (auto p = parse_level_row(line)) points.push_back(*p);
        line.clear();
    };
    char buf[8192];
    while (!stop) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0 && !line.empty()) take_line();
            break;
        }
        std::string_view chunk(buf, static_cast<size_t>(n));
        while (!stop && !chunk.empty()) {
            auto nl = chunk.find('\n');
            line.append(chunk.substr(0, nl));
            if (nl == std::string_view::npos) break;
            take_line();
            chunk.remove_prefix(nl + 1);
        }
    }
    ::close(fd);
    return points;
}

std::vector<LevelSeries> levels_of(const DayFolder& day, SourceMatcher& matcher) {
    std::vector<LevelSeries> series;
    if (!day.listed()) return series;
    std::vector<std::string> names = day.names;
    std::sort(names.begin(), names.end());
    constexpr std::string_view prefix = "niveluri_", suffix = ".csv";
    for (const auto& name : names) {
        if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        std::string source = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!matcher.matches(source)) continue;
        series.push_back(LevelSeries{std::move(source), read_level_log(day.fd, name)});
    }
    return series;
}

std::vector<ClipEntry> clips_of(const DayFolder& day, const NoteMap& notes) {
    std::vector<ClipEntry> clips;
    if (!day.listed()) return clips;
    for (const auto& name : day.names) {
        if (!parse_clip_name(name)) continue;
        auto size = entry_size(day.fd, name);
        if (!size) continue;
        if (auto c = clip_entry(notes, FolderEntry{name, join_path(day.path, name), *size}))
            clips.push_back(std::move(*c));
    }
    std::stable_sort(clips.begin(), clips.end(),
                     [](const ClipEntry& a, const ClipEntry& b) { return a.sec < b.sec; });
    return clips;
}

constexpr size_t kListThreads = 4;
constexpr size_t kDaysPerThread = 16;

// Counts a day's recordings without reading its labels or notes: the day list needs only
// what the names say.
DaySummary summarize_day(int inbox_fd, const char* day, SourceMatcher& matcher) {
    DaySummary s{day, 0, 0};
    int fd = ::openat(inbox_fd, day, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return s;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return s;
    }
    DirCloser closer{d};
    while (dirent* e = ::readdir(d)) {
        auto rec = read_recording_name(e->d_name);
        if (!rec || !matcher.matches(rec->telefon)) continue;
        ++s.zgomote;
        s.secunde += rec->durata;
    }
    return s;
}

}  // namespace

std::vector<DaySummary> list_days(const std::string& inbox, const SourceFilter& allowed_sources) {
    std::vector<DaySummary> days;
    DIR* d = ::opendir(inbox.c_str());
    if (!d) return days;
    DirCloser closer{d};
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d))
        if (is_day_name(e->d_name) && is_folder(fd, e)) days.push_back(DaySummary{e->d_name, 0, 0});

    // Listing folders is the kernel's work and most of the cost; a few threads share it.
    std::atomic<size_t> next{0};
    auto work = [&] {
        SourceMatcher matcher(allowed_sources);
        for (size_t i; (i = next.fetch_add(1)) < days.size();) days[i] = summarize_day(fd, days[i].zi.c_str(), matcher);
    };
    const size_t helpers = std::min<size_t>(kListThreads - 1, days.size() / kDaysPerThread);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();

    std::sort(days.begin(), days.end(), [](const DaySummary& a, const DaySummary& b) { return a.zi > b.zi; });
    return days;
}

DayView day_data(const std::string& inbox, std::string_view day, const SourceFilter& allowed_sources) {
    DayView view;
    view.zi = std::string(day);
    // Only a date names a folder, so no other text can lead the reads anywhere else.
    if (!is_day_name(day)) return view;
    DayFolder folder(join_path(inbox, day));
    if (!folder.listed()) return view;
    SourceMatcher matcher(allowed_sources);
    const NoteMap notes = load_notes(folder.path);

    view.niveluri = levels_of(folder, matcher);
    for (auto& ev : recordings_of(folder, load_label_cache(folder.path), notes))
        if (matcher.matches(ev.telefon)) view.evenimente.push_back(std::move(ev));
    if (matcher.matches("PC")) view.clipuri = clips_of(folder, notes);
    return view;
}

std::vector<DaySummary> list_days(Store& store, const SourceFilter& allowed_sources) {
    return list_days(settings_snapshot(store).inbox, allowed_sources);
}

DayView day_data(Store& store, std::string_view day, const SourceFilter& allowed_sources) {
    return day_data(settings_snapshot(store).inbox, day, allowed_sources);
}

DayView day_data_command(Store& store, std::string_view day) { return day_data(store, day, std::nullopt); }

std::vector<NoiseEvent> list_day_recordings(const std::string& day_folder) {
    DayFolder folder(day_folder);
    return recordings_of(folder, load_label_cache(day_folder), load_notes(day_folder));
}

std::optional<ClipEntry> clip_entry(const NoteMap& notes, const FolderEntry& entry) {
    auto clip = parse_clip_name(entry.name);
    if (!clip) return std::nullopt;
    ClipEntry c;
    c.ora = std::move(clip->ora);
    c.sec = clip->sec;
    c.durata = clip->durata;
    c.miscare = clip->miscare;
    c.cale = entry.path;
    c.marime = entry.size;
    if (auto it = notes.find(entry.name); it != notes.end()) c.nota = it->second;
    return c;
}

std::string day_list_to_json(const std::vector<DaySummary>& days) { return dump_compact(to_text(days)); }

std::string day_data_to_json(const DayView& view) { return dump_compact(to_text(view)); }

ValueJson list_to_value(const std::vector<DaySummary>& days) { return to_value(days); }

ValueJson day_data_to_value(const DayView& view) { return to_value(view); }

}  // namespace kroa
