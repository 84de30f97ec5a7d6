#include "store/filing.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// One line per filed upload; a failure only costs a possible second upload after a restart.
void append_received_line(const std::filesystem::path& file, std::string_view sha256) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string line(sha256);
    line += '\n';
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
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
    append_received_line(store.data_folder / "primite.txt", sha256);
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
