#include "tunnel_client_download/package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>

namespace kroa {

namespace {

constexpr const char* kStrange = "fisier ciudat";
constexpr const char* kTooLarge = "prea mare";
constexpr std::string_view kClientPath = "usr/bin/cloudflared";
// The data member's archive is held in memory while the client is taken out of it.
constexpr std::size_t kMaxDataArchive = 512ull * 1024 * 1024;

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

ArchiveReader open_archive_memory(std::string_view bytes, void (*formats)(archive*)) {
    ArchiveReader a(archive_read_new(), archive_read_free);
    if (!a) return a;
    archive_read_support_filter_all(a.get());
    formats(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) a.reset();
    return a;
}

Result<std::string> read_archive_entry(archive* a, std::size_t max_bytes) {
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        la_ssize_t n = archive_read_data(a, buf, sizeof buf);
        if (n < 0) return err(kStrange);
        if (n == 0) return out;
        if (static_cast<std::size_t>(n) > max_bytes - out.size()) return err(kTooLarge);
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::string_view archive_entry_clean_path(archive_entry* e) {
    const char* p = archive_entry_pathname(e);
    std::string_view path = p != nullptr ? p : "";
    while (path.substr(0, 2) == "./") path.remove_prefix(2);
    return path;
}

Result<std::string> unpack_index(std::string_view bytes, std::string_view path, std::size_t max_bytes) {
    if (ends_with(path, "/Packages")) {
        if (bytes.size() > max_bytes) return err(kTooLarge);
        return std::string(bytes);
    }
    ArchiveReader a = open_archive_memory(bytes, [](archive* r) { archive_read_support_format_raw(r); });
    archive_entry* e = nullptr;
    if (!a || archive_read_next_header(a.get(), &e) != ARCHIVE_OK) return err(kStrange);
    // Only the compression the name promises: a plain file posing as .xz is not an index.
    const int filter = archive_filter_code(a.get(), 0);
    const bool expected = (ends_with(path, ".xz") && filter == ARCHIVE_FILTER_XZ) ||
                          (ends_with(path, ".gz") && filter == ARCHIVE_FILTER_GZIP);
    if (!expected) return err(kStrange);
    return read_archive_entry(a.get(), max_bytes);
}

Result<std::string> client_from_deb(std::string_view deb, std::size_t max_bytes) {
    ArchiveReader outer = open_archive_memory(deb, [](archive* a) { archive_read_support_format_ar(a); });
    if (!outer) return err(kStrange);
    std::optional<std::string> data;
    archive_entry* e = nullptr;
    int r;
    while ((r = archive_read_next_header(outer.get(), &e)) == ARCHIVE_OK) {
        if (archive_entry_clean_path(e).substr(0, 9) != "data.tar.") continue;
        if (data) return err(kStrange);
        Result<std::string> bytes = read_archive_entry(outer.get(), kMaxDataArchive);
        if (!bytes) return err(bytes.error());
        data = std::move(*bytes);
    }
    if (r != ARCHIVE_EOF || !data) return err(kStrange);

    ArchiveReader inner = open_archive_memory(*data, [](archive* a) { archive_read_support_format_tar(a); });
    if (!inner) return err(kStrange);
    std::optional<std::string> client;
    while ((r = archive_read_next_header(inner.get(), &e)) == ARCHIVE_OK) {
        if (archive_entry_clean_path(e) != kClientPath) continue;
        // Two entries of that name, a link or anything but a plain file: not the package we know.
        if (client || archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr)
            return err(kStrange);
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > static_cast<la_int64_t>(max_bytes))
            return err(kTooLarge);
        Result<std::string> bytes = read_archive_entry(inner.get(), max_bytes);
        if (!bytes) return err(bytes.error());
        client = std::move(*bytes);
    }
    if (r != ARCHIVE_EOF || !client) return err(kStrange);
    return std::move(*client);
}

bool is_x86_64_executable(std::string_view b) {
    constexpr std::size_t kHeader = 64;
    if (b.size() < kHeader) return false;
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    auto u16 = [&](std::size_t i) { return static_cast<unsigned>(u8(i) | (u8(i + 1) << 8)); };
    const bool magic = u8(0) == 0x7f && b[1] == 'E' && b[2] == 'L' && b[3] == 'F';
    const bool elf64_le = u8(4) == 2 && u8(5) == 1 && u8(6) == 1;
    const unsigned type = u16(16);
    const unsigned machine = u16(18);
    constexpr unsigned kExec = 2, kDyn = 3, kX86_64 = 62;
    return magic && elf64_le && (type == kExec || type == kDyn) && machine == kX86_64;
}

}  // namespace kroa
