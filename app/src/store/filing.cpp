#include "store/filing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_set>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_replace.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "store/names.hpp"
#include "store/records.hpp"
#include "store/register.hpp"
#include "store/store.hpp"

namespace kroa {

namespace {

constexpr int64_t kYear2000Ms = 946'684'800'000;
constexpr int64_t kDayMs = 86'400'000;

std::string format_local(const std::tm& local, const char* format) {
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

// 0 on success, else errno. EEXIST means the name is taken.
int move_once(const std::filesystem::path& from, const std::filesystem::path& to,
              detail::NoReplaceMove method) {
    if (method == detail::NoReplaceMove::Rename)
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    // The file is in place; a source left behind is only clutter in the staging folder.
    ::unlink(from.c_str());
    return 0;
}

bool rename_flag_unsupported(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP; }


// One line per filed upload, always starting on a line of its own: a last line cut short
// (a crash or a full disk in the middle of a write) must not run into it.
Status append_received_line(const std::filesystem::path& file, std::string_view sha256) {
    const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return err(os_error_text(errno));
    std::string line;
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) {
        const int e = errno;
        ::close(fd);
        return err(os_error_text(e));
    }
    if (last != '\n') line += '\n';
    line += sha256;
    line += '\n';
    Status wrote = write_all_fd(fd, line);
    if (::close(fd) != 0 && wrote) return err(os_error_text(errno));
    return wrote;
}

// The whole index, one hash a line, through the replacing writer.
Status write_received_file(const std::filesystem::path& file, const std::unordered_set<std::string>& received) {
    std::vector<std::string_view> sorted(received.begin(), received.end());
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    text.reserve(sorted.size() * 65);
    for (std::string_view h : sorted) {
        text += h;
        text += '\n';
    }
    return write_file_replace(file, text);
}

// Brings primite.txt up to `received` after `sha256` joined it (or, without one, only when
// it is behind). The caller holds the store lock.
Status record_received(StoreState& st, const std::filesystem::path& data_folder, std::string_view sha256) {
    const std::filesystem::path file = data_folder / kReceivedFile;
    Status s = ok_status();
    if (st.received_file_stale) s = write_received_file(file, st.received);
    else if (!sha256.empty()) s = append_received_line(file, sha256);
    if (s) {
        st.received_file_stale = false;
        st.received_file_error.clear();
        return s;
    }
    st.received_file_stale = true;
    st.received_file_error = std::string("scriere|") + kReceivedFile + ": " + s.error();
    return err(st.received_file_error);
}

}  // namespace

std::string numbered_name(std::string_view base, unsigned k) {
    std::string_view stem = base;
    std::string_view ext;
    const std::size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) {
        stem = base.substr(0, dot);
        ext = base.substr(dot);
    }
    const std::string suffix = k >= 2 ? " (" + std::to_string(k) + ")" : std::string();
    const std::size_t tail = suffix.size() + ext.size();
    if (tail > kMaxNameBytes) return cut_to_bytes(std::string(stem) + suffix + std::string(ext), kMaxNameBytes);
    std::string out = cut_to_bytes(stem, kMaxNameBytes - tail);
    out += suffix;
    out += ext;
    return out;
}

namespace detail {

Result<std::filesystem::path> move_no_replace_numbered(const std::filesystem::path& from,
                                                       const std::filesystem::path& folder,
                                                       std::string_view base_name,
                                                       NoReplaceMove method) {
    for (unsigned k = 1;; ++k) {
        const std::filesystem::path to = folder / numbered_name(base_name, k);
        int e = move_once(from, to, method);
        if (e != 0 && method == NoReplaceMove::Rename && rename_flag_unsupported(e)) {
            method = NoReplaceMove::Link;
            e = move_once(from, to, method);
        }
        if (e == 0) return to;
        if (e != EEXIST) return err(os_error_text(e));
        if (k == UINT32_MAX) return err(os_error_text(EEXIST));
    }
}

}  // namespace detail

Result<std::filesystem::path> move_no_replace_numbered(const std::filesystem::path& from,
                                                       const std::filesystem::path& folder,
                                                       std::string_view base_name) {
    return detail::move_no_replace_numbered(from, folder, base_name, detail::NoReplaceMove::Rename);
}

int64_t plausible_recording_time(int64_t time_ms, int64_t received_ms) {
    if (time_ms < kYear2000Ms || time_ms > received_ms + kDayMs) return received_ms;
    return time_ms;
}

std::string day_folder_name(const std::tm& local) { return format_local(local, "%Y-%m-%d"); }

Result<std::filesystem::path> make_day_folder(const std::filesystem::path& inbox, std::string_view day) {
    std::filesystem::path folder = inbox / std::string(day);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return err(os_error_text(ec.value()));
    return folder;
}

std::string phone_recording_name(const std::tm& local, std::string_view phone_name,
                                 std::string_view phone_file_name) {
    std::string part = safe_name(phone_file_name, 80);
    const std::size_t underscore = part.find('_');
    if (underscore != std::string::npos) part.erase(0, underscore + 1);
    std::string whole = format_local(local, "%H-%M-%S");
    whole += '_';
    whole += phone_name;
    whole += '_';
    whole += part;
    return safe_name(whole, 180);
}

void set_modified_time(const std::filesystem::path& path, int64_t time_ms) {
    if (time_ms < 0) time_ms = 0;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time_ms / 1000);
    times[1].tv_nsec = static_cast<long>(time_ms % 1000) * 1'000'000;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::filesystem::path partial_upload_path(Store& store, std::string_view sha256) {
    std::string name(sha256);
    name += ".part";
    return std::filesystem::path(settings_snapshot(store).inbox) / std::string(kStagingFolder) / name;
}

bool is_received(Store& store, std::string_view sha256) {
    auto l = store.state.lock();
    return l->received.contains(std::string(sha256));
}

Status flush_received_index(Store& store) {
    auto l = store.state.lock();
    return record_received(*l, store.data_folder, {});
}

std::string received_index_error(Store& store) { return store.state.lock()->received_file_error; }

Result<std::filesystem::path> file_recording(Store& store, const Device& phone, std::string_view sha256,
                                             const std::filesystem::path& staging,
                                             std::string_view phone_file_name, int64_t time_ms,
                                             uint64_t size, const Clock& clock) {
    const std::string inbox = settings_snapshot(store).inbox;
    const int64_t when = plausible_recording_time(time_ms, clock.now_ms());
    const std::tm local = clock.local(when);
    auto folder = make_day_folder(inbox, day_folder_name(local));
    if (!folder) return err(folder.error());
    auto filed = move_no_replace_numbered(staging, *folder, phone_recording_name(local, phone.nume, phone_file_name));
    if (!filed) return filed;
    set_modified_time(*filed, when);

    auto l = store.state.lock();
    l->received.insert(std::string(sha256));
    // A failure stays in the status; the recording is filed and the index in memory knows it.
    (void)record_received(*l, store.data_folder, sha256);
    auto it = std::find_if(l->devices.begin(), l->devices.end(), [&](const Device& d) { return d.id == phone.id; });
    if (it != l->devices.end()) {
        it->fisiere += 1;
        it->octeti += size;
        it->ultima_data = clock.now_ms();
    }
    // A failed save is caught up by the next one; the recording is filed either way.
    (void)save_devices(store, l->devices);
    return filed;
}

}  // namespace kroa
