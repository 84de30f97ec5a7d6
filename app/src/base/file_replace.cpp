#include "base/file_replace.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"

namespace kroa {

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::filesystem::path tmp = target;
    tmp.replace_extension("tmp");
    return tmp;
}

namespace {

Status fail(int errnum) { return err(os_error_text(errnum)); }

// Makes the rename itself survive a crash; failure here loses nothing already written.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Status write_all_fd(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);  // no progress
        p += n;
        left -= static_cast<size_t>(n);
    }
    return ok_status();
}

Status write_file_replace(const std::filesystem::path& target, std::string_view bytes,
                          FileAccess access) {
    const std::filesystem::path tmp = temporary_path_for(target);
    const mode_t mode = access == FileAccess::Private ? 0600 : 0666;
    // O_NOFOLLOW: a planted link named like the temporary must not redirect the write.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return fail(errno);
    // A reused temporary keeps its old mode; a private file must not inherit a wider one.
    if (access == FileAccess::Private && ::fchmod(fd, 0600) != 0) {
        int e = errno;
        ::close(fd);
        return fail(e);
    }
    Status st = write_all_fd(fd, bytes);
    if (st.ok() && ::fsync(fd) != 0) st = fail(errno);
    if (::close(fd) != 0 && st.ok()) st = fail(errno);
    if (!st.ok()) return st;
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
    sync_folder(target.parent_path());
    return ok_status();
}

Result<std::filesystem::path> set_aside_unusable(const std::filesystem::path& file, int64_t now_ms,
                                                 std::string_view mark) {
    std::filesystem::path aside = file;
    aside += "." + std::string(mark) + "-" + std::to_string(now_ms);
    if (::rename(file.c_str(), aside.c_str()) != 0) return err(os_error_text(errno));
    return aside;
}

}  // namespace kroa
