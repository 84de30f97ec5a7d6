#include "store/media_files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "base/file_read.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "store/clip_name.hpp"
#include "store/notes.hpp"
#include "store/recording_name.hpp"
#include "store/store.hpp"

namespace kroa {

namespace {

bool has_control_chars(std::string_view s) {
    for (size_t pos = 0; pos < s.size();)
        if (is_control(next_char(s, pos))) return true;
    return false;
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty() && part != ".") out.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// Both paths are final absolute forms.
bool inside(std::string_view folder, std::string_view path) {
    auto f = components(folder), p = components(path);
    return f.size() <= p.size() && std::equal(f.begin(), f.end(), p.begin());
}

bool name_of_kind(std::string_view name, MediaKind kind) {
    switch (kind) {
        case MediaKind::Recording:
            return read_recording_name(name).has_value();
        case MediaKind::Clip:
            return parse_clip_name(name).has_value();
        case MediaKind::RecordingOrClip:
            return read_recording_name(name) || parse_clip_name(name);
    }
    return false;
}

// Where an open descriptor really points.
std::optional<std::string> fd_path(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink(link, buf, PATH_MAX);
    if (n <= 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

Result<std::string> read_media(const std::string& inbox, std::string_view cale, MediaKind kind,
                               const SourceFilter& allowed_sources) {
    auto fd = open_allowed_media(inbox, cale, kind, allowed_sources);
    if (!fd) return err(fd.error());
    auto bytes = read_whole_fd(*fd);
    ::close(*fd);
    return bytes;
}

}  // namespace

std::string last_component(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || parts.back() == "..") return "";
    return std::string(parts.back());
}

std::optional<std::string> final_path(std::string_view path) {
    if (path.empty() || has_control_chars(path)) return std::nullopt;
    std::string copy(path);
    char* resolved = ::realpath(copy.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool resolve_inbox_path(const std::string& inbox, std::string_view path) {
    auto folder = final_path(inbox);
    auto file = final_path(path);
    return folder && file && inside(*folder, *file);
}

std::optional<MediaFile> accept_media_path(const std::string& inbox, std::string_view cale, MediaKind kind) {
    if (has_control_chars(cale) || !name_of_kind(last_component(cale), kind)) return std::nullopt;
    auto folder = final_path(inbox);
    auto file = final_path(cale);
    if (!folder || !file || !inside(*folder, *file)) return std::nullopt;
    MediaFile m;
    m.inbox = std::move(*folder);
    m.final = std::move(*file);
    auto slash = m.final.rfind('/');
    m.folder = slash == 0 ? "/" : m.final.substr(0, slash);
    m.name = m.final.substr(slash + 1);
    if (!name_of_kind(m.name, kind)) return std::nullopt;
    if (auto rec = read_recording_name(m.name))
        m.source = std::string(rec->telefon);
    else
        m.source = "PC";
    return m;
}

Result<int> open_media_file(const MediaFile& file) {
    int fd = ::open(file.final.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // ELOOP: the resolved name has become a link since it was checked.
        if (errno == ELOOP || errno == ENOENT || errno == ENOTDIR) return err(kUnknownFile);
        return err(os_error_text(errno));
    }
    struct stat st;
    auto where = fd_path(fd);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !where || !inside(file.inbox, *where)) {
        ::close(fd);
        return err(kUnknownFile);
    }
    return fd;
}

Result<int> open_allowed_media(const std::string& inbox, std::string_view cale, MediaKind kind,
                               const SourceFilter& allowed_sources) {
    auto file = accept_media_path(inbox, cale, kind);
    if (!file || !source_allowed(allowed_sources, file->source)) return err(kUnknownFile);
    return open_media_file(*file);
}

bool is_regular_media_file(const MediaFile& file) {
    struct stat st;
    return ::lstat(file.final.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::string> read_recording_file(const std::string& inbox, std::string_view cale,
                                        const SourceFilter& allowed_sources) {
    return read_media(inbox, cale, MediaKind::Recording, allowed_sources);
}

Result<std::string> read_clip_file(const std::string& inbox, std::string_view cale,
                                   const SourceFilter& allowed_sources) {
    return read_media(inbox, cale, MediaKind::Clip, allowed_sources);
}

bool resolve_inbox_path(Store& store, std::string_view path) {
    return resolve_inbox_path(settings_snapshot(store).inbox, path);
}

Result<std::string> read_recording_file(Store& store, std::string_view cale, const SourceFilter& allowed_sources) {
    return read_recording_file(settings_snapshot(store).inbox, cale, allowed_sources);
}

Result<std::string> read_clip_file(Store& store, std::string_view cale, const SourceFilter& allowed_sources) {
    return read_clip_file(settings_snapshot(store).inbox, cale, allowed_sources);
}

std::string trash_failure_text(int code, const std::vector<std::string>& names) {
    constexpr size_t kNamed = 5;
    std::string text = "Sistemul nu a putut muta fisierele in Cos (cod " + std::to_string(code) + "): ";
    for (size_t i = 0; i < names.size() && i < kNamed; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kNamed) text += " si inca " + std::to_string(names.size() - kNamed);
    return text;
}

Result<uint64_t> delete_recordings(Store& store, const std::vector<std::string>& paths, Trash& trash) {
    const std::string inbox = settings_snapshot(store).inbox;
    std::vector<MediaFile> files;
    files.reserve(paths.size());
    for (const auto& cale : paths) {
        auto file = accept_media_path(inbox, cale, MediaKind::RecordingOrClip);
        if (!file || !is_regular_media_file(*file))
            return err(std::string(kUnknownFile) + ": " + last_component(cale));
        files.push_back(std::move(*file));
    }
    if (files.empty()) return uint64_t{0};

    std::unordered_set<std::string> moved;
    std::vector<std::string> refused;
    int first_code = 0;
    for (const auto& f : files) {
        // A path listed twice is moved once.
        if (moved.count(f.final)) continue;
        if (auto failure = trash.move_to_trash(f.final)) {
            if (refused.empty()) first_code = failure->code;
            refused.push_back(f.name);
        } else {
            moved.insert(f.final);
        }
    }

    uint64_t gone = 0;
    {
        auto lock = store.state.lock();
        for (const auto& f : files) {
            struct stat st;
            if (::lstat(f.final.c_str(), &st) == 0) continue;
            ++gone;
            LoadedNotes loaded = load_notes_checked(f.folder);
            // A failed write keeps notes nobody sees: the view lists only existing files.
            if (loaded.notes.erase(f.name)) (void)save_notes(f.folder, loaded.notes);
        }
    }
    if (!refused.empty()) return err(trash_failure_text(first_code, refused));
    return gone;
}

}  // namespace kroa
