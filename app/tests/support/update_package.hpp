// Update packages for tests: .tar.gz archives written with libarchive, with any entries a
// test wants, hostile ones included (absolute paths, "..", links, devices).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kroa::test_support {

struct TarEntry {
    std::string path;
    std::string data;             // a regular file's bytes
    unsigned type = AE_IFREG;     // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
    unsigned mode = 0644;
    std::string link;             // a symbolic link's target
    std::string hardlink;         // when set: a hard link to this path
};

inline std::string make_tar(const std::vector<TarEntry>& entries, bool gzip = true) {
    archive* a = archive_write_new();
    if (gzip) archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    std::vector<char> buf(8 << 20);
    std::size_t used = 0;
    if (archive_write_open_memory(a, buf.data(), buf.size(), &used) != ARCHIVE_OK) std::abort();
    for (const TarEntry& t : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, t.path.c_str());
        archive_entry_set_filetype(e, t.type);
        archive_entry_set_perm(e, t.mode);
        if (!t.hardlink.empty()) archive_entry_set_hardlink(e, t.hardlink.c_str());
        if (t.type == AE_IFLNK) archive_entry_set_symlink(e, t.link.c_str());
        if (t.type == AE_IFREG && t.hardlink.empty()) archive_entry_set_size(e, static_cast<la_int64_t>(t.data.size()));
        if (archive_write_header(a, e) != ARCHIVE_OK) std::abort();
        if (t.type == AE_IFREG && !t.data.empty()) archive_write_data(a, t.data.data(), t.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

// A small installed copy: bin/kroa (a shell script standing in for the program), its program
// and window modules (stand-ins: nothing loads them), its desktop entry and a link beside the program.
inline std::vector<TarEntry> installed_copy(const std::string& version) {
    return {
        {"bin/", "", AE_IFDIR, 0755, "", ""},
        {"bin/kroa", "#!/bin/sh\necho kroa " + version + "\n", AE_IFREG, 0755, "", ""},
        {"bin/kroa-program.so", "program " + version, AE_IFREG, 0755, "", ""},
        {"bin/kroa-window.so", "window " + version, AE_IFREG, 0755, "", ""},
        {"share/applications/com.dalvorn.kroa.desktop", "[Desktop Entry]\nExec=kroa\n", AE_IFREG, 0644, "", ""},
        {"share/kroa-current", "", AE_IFLNK, 0777, "../bin/kroa", ""},
    };
}

}  // namespace kroa::test_support
