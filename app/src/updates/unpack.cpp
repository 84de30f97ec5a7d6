#include "updates/unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "base/file_replace.hpp"
#include "base/os_error.hpp"
#include "tunnel_client_download/package.hpp"

namespace kroa {

namespace {

Err invalid_package(std::string_view what) { return err("actualizare|pachet nevalid (" + std::string(what) + ")"); }
constexpr const char* kTooLarge = "actualizare|pachet prea mare";

// The entry's path as components ("." parts left out, so "./" alone gives none); nothing
// for a path that could leave the folder or that holds control characters.
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
    if (!path.empty() && path[0] == '/') return std::nullopt;
    std::vector<std::string> parts;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (part == "..") return std::nullopt;
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

// A link's target, read from the link's own folder, stays inside the package's root: ".."
// only at its start and no further up than the root, then names only, so a chain of links
// cannot climb out either.
bool link_stays_inside(const std::vector<std::string>& link, std::string_view target) {
    if (target.empty() || target[0] == '/') return false;
    int depth = static_cast<int>(link.size()) - 1;
    bool climbing = true;
    while (!target.empty()) {
        std::size_t slash = target.find('/');
        std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (!climbing || --depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            climbing = false;
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

// Makes a folder, or accepts one this unpacking made already.
Status make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return ok_status();
    const int e = errno;
    struct stat st {};
    if (e == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok_status();
    return e == EEXIST ? Status(invalid_package("nume dublat")) : Status(err(os_error_text(e)));
}

Status write_new_file(const std::string& path, std::string_view bytes, bool executable) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno == EEXIST ? Status(invalid_package("nume dublat")) : Status(err(os_error_text(errno)));
    Status st = write_all_fd(fd, bytes);
    if (st && ::fchmod(fd, executable ? 0755 : 0644) != 0) st = err(os_error_text(errno));
    if (::close(fd) != 0 && st) st = err(os_error_text(errno));
    return st;
}

}  // namespace

Status unpack_update_package(std::string_view tar_gz, const std::string& folder, const UnpackLimits& limits) {
    ArchiveReader a = open_archive_memory(tar_gz, [](archive* r) { archive_read_support_format_tar(r); });
    if (!a) return invalid_package("arhiva");
    // Only gzip-compressed tar: the package's one form.
    if (::mkdir(folder.c_str(), 0755) != 0) return err(os_error_text(errno));

    std::set<std::string> links;  // entries made as links: nothing is written through them
    std::size_t total = 0, entries = 0;
    archive_entry* e = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) return invalid_package("arhiva");
        if (++entries > limits.max_entries) return err(kTooLarge);
        std::optional<std::vector<std::string>> parts = safe_components(archive_entry_clean_path(e));
        if (!parts) return invalid_package("cale");
        // The root folder itself, as `tar -C root -czf pkg.tar.gz .` writes it first ("./").
        if (parts->empty()) {
            if (archive_entry_filetype(e) != AE_IFDIR) return invalid_package("cale");
            continue;
        }
        if (archive_entry_hardlink(e) != nullptr) return invalid_package("legatura");
        // Every folder on the way: made when missing, never a link.
        for (std::size_t i = 1; i < parts->size(); ++i) {
            std::string rel = join(*parts, i);
            if (links.count(rel) != 0) return invalid_package("legatura");
            if (Status s = make_folder(folder + "/" + rel); !s) return s;
        }
        const std::string rel = join(*parts, parts->size());
        if (links.count(rel) != 0) return invalid_package("nume dublat");
        const std::string path = folder + "/" + rel;
        switch (archive_entry_filetype(e)) {
            case AE_IFDIR:
                if (Status s = make_folder(path); !s) return s;
                break;
            case AE_IFREG: {
                if (archive_entry_size_is_set(e) &&
                    static_cast<uint64_t>(archive_entry_size(e)) > limits.max_total_bytes - total)
                    return err(kTooLarge);
                Result<std::string> bytes = read_archive_entry(a.get(), limits.max_total_bytes - total);
                if (!bytes) return bytes.error() == "prea mare" ? Status(err(kTooLarge)) : Status(invalid_package("arhiva"));
                total += bytes->size();
                const bool executable = (archive_entry_perm(e) & 0111) != 0;
                if (Status s = write_new_file(path, *bytes, executable); !s) return s;
                break;
            }
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(e);
                if (target == nullptr || !link_stays_inside(*parts, target)) return invalid_package("legatura");
                if (::symlink(target, path.c_str()) != 0)
                    return errno == EEXIST ? Status(invalid_package("nume dublat")) : Status(err(os_error_text(errno)));
                links.insert(rel);
                break;
            }
            default:
                return invalid_package("tip de fisier");
        }
    }
    if (r != ARCHIVE_EOF) return invalid_package("arhiva");
    if (entries == 0) return invalid_package("arhiva");

    struct stat st {};
    const std::string program = folder + "/" + std::string(kPackageProgram);
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0100) == 0)
        return invalid_package(std::string(kPackageProgram) + " lipseste");
    // Without its modules the new version would not start, or only with --headless.
    for (std::string_view name : kPackageModules) {
        const std::string module = folder + "/" + std::string(name);
        if (::lstat(module.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return invalid_package(std::string(name) + " lipseste");
    }
    return ok_status();
}

}  // namespace kroa
