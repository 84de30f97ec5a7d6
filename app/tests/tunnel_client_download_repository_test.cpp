#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <functional>

#include "tunnel_client_download/package.hpp"
#include "tunnel_client_download/repository.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

const std::string kHashA(64, 'a');
const std::string kHashB = std::string(63, '0') + "F";

// ---- Release ----

TEST(TunnelClientDownloadRepository, ReleaseFileList) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: read
        std::size_t files = 0;
    };
    const std::string two = " " + kHashA + " 12 main/binary-amd64/Packages\n " + kHashB + " 7 main/binary-amd64/Packages.gz\n";
    const Case cases[] = {
        {"two files", "Origin: x\nMD5Sum:\n abc 1 f\nSHA256:\n" + two + "Date: now\n", "", 2},
        {"CRLF lines", "Origin: x\r\nSHA256:\r\n " + kHashA + " 12 main/binary-amd64/Packages\r\n", "", 1},
        {"no list", "Origin: x\n", "fara SHA256"},
        {"empty text", "", "Release ciudat"},
        {"list given twice", "SHA256:\n" + two + "SHA256:\n" + two, "SHA256 de doua ori"},
        {"field name in another case twice", "SHA256:\n" + two + "sha256:\n" + two, "SHA256 de doua ori"},
        {"same path twice", "SHA256:\n " + kHashA + " 1 p\n " + kHashB + " 2 p\n", "SHA256 de doua ori"},
        {"value on the field's line", "SHA256: " + kHashA + " 1 p\n", "fara SHA256"},
        {"short hash", "SHA256:\n " + kHashA.substr(1) + " 1 p\n", "linie SHA256 gresita"},
        {"hash not hex", "SHA256:\n " + std::string(64, 'g') + " 1 p\n", "linie SHA256 gresita"},
        {"size with a sign", "SHA256:\n " + kHashA + " +1 p\n", "linie SHA256 gresita"},
        {"negative size", "SHA256:\n " + kHashA + " -1 p\n", "linie SHA256 gresita"},
        {"size past 64 bits", "SHA256:\n " + kHashA + " 99999999999999999999999 p\n", "linie SHA256 gresita"},
        {"two words", "SHA256:\n " + kHashA + " 1\n", "linie SHA256 gresita"},
        {"four words", "SHA256:\n " + kHashA + " 1 p q\n", "linie SHA256 gresita"},
        {"continuation before any field", " " + kHashA + " 1 p\nSHA256:\n", "Release ciudat"},
        {"line without a colon", "SHA256:\n" + two + "garbage\n", "Release ciudat"},
        {"second paragraph", "Origin: x\n\nSHA256:\n" + two, "Release ciudat"},
        {"NUL and binary bytes", std::string("SHA256:\n \0\xff\xfe 1 p\n", 16), "linie SHA256 gresita"},
        {"CR inside a path", "SHA256:\n " + kHashA + " 1 main/binary-amd64/Packages\r\x01x\n", "linie SHA256 gresita"},
        {"NUL inside a path", "SHA256:\n " + kHashA + " 1 main/binary-amd64/Packages" + std::string(1, '\0') + "x\n",
         "linie SHA256 gresita"},
    };
    for (const Case& c : cases) {
        Result<std::vector<IndexFile>> r = read_release_files(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(r->size(), c.files) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
    Result<std::vector<IndexFile>> r = read_release_files("SHA256:\n" + two);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)[1].path, "main/binary-amd64/Packages.gz");
    EXPECT_EQ((*r)[1].sha256, std::string(63, '0') + "f");  // hex is kept in lower case
    EXPECT_EQ((*r)[1].size, 7u);
}

TEST(TunnelClientDownloadRepository, PackagesIndexPrefersThePlainFile) {
    auto file = [](const char* path) { return IndexFile{path, kHashA, 1}; };
    struct Case {
        std::vector<IndexFile> files;
        const char* picked;  // nullptr: none
    };
    const Case cases[] = {
        {{file("main/binary-amd64/Packages.gz"), file("main/binary-amd64/Packages.xz"),
          file("main/binary-amd64/Packages")},
         "main/binary-amd64/Packages"},
        {{file("main/binary-amd64/Packages.gz"), file("main/binary-amd64/Packages.xz")},
         "main/binary-amd64/Packages.xz"},
        {{file("main/binary-amd64/Packages.gz")}, "main/binary-amd64/Packages.gz"},
        {{file("main/binary-amd64/Packages.bz2"), file("main/binary-arm64/Packages"),
          file("contrib/binary-amd64/Packages"), file("main/binary-amd64/Packages/")},
         nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<IndexFile> got = pick_packages_index(c.files, "main", "amd64");
        if (c.picked == nullptr) {
            EXPECT_FALSE(got) << got->path;
        } else {
            ASSERT_TRUE(got) << c.picked;
            EXPECT_EQ(got->path, c.picked);
        }
    }
}

// ---- Packages ----

std::string entry(const std::string& version, const std::string& filename = "pool/c/cloudflared_x_amd64.deb",
                  const std::string& arch = "amd64", const std::string& extra = "") {
    return "Package: cloudflared\nVersion: " + version + "\nArchitecture: " + arch + "\nFilename: " + filename +
           "\nSize: 100\nSHA256: " + kHashA + "\n" + extra + "Description: the tunnel\n with more text\n\n";
}

TEST(TunnelClientDownloadRepository, NewestUsablePackage) {
    struct Case {
        const char* name;
        std::string packages;
        const char* version;  // nullptr: none found
    };
    const Case cases[] = {
        {"newest of three", entry("2024.1.0") + entry("2025.10.1") + entry("2025.9.0"), "2025.10.1"},
        {"an epoch wins", entry("2025.1.0") + entry("1:2020.1.0"), "1:2020.1.0"},
        {"a release candidate is older", entry("2025.1.0~rc1") + entry("2025.1.0"), "2025.1.0"},
        {"other architectures", entry("2025.1.0") + entry("2026.1.0", "pool/c/x.deb", "arm64"), "2025.1.0"},
        {"another package", "Package: cloudflared-fips\nVersion: 9\nArchitecture: amd64\nFilename: p/x.deb\nSize: 1\nSHA256: " +
                                kHashA + "\n\n" + entry("2025.1.0"),
         "2025.1.0"},
        {"CRLF lines", "Package: cloudflared\r\nVersion: 1.0\r\nArchitecture: amd64\r\nFilename: p/x.deb\r\nSize: 1\r\nSHA256: " +
                           kHashA + "\r\n",
         "1.0"},
        {"parent folder", entry("2025.1.0") + entry("2026.1.0", "pool/../../etc/x.deb"), "2025.1.0"},
        {"absolute name", entry("2025.1.0") + entry("2026.1.0", "/etc/x.deb"), "2025.1.0"},
        {"empty part", entry("2025.1.0") + entry("2026.1.0", "pool//x.deb"), "2025.1.0"},
        {"dot part", entry("2025.1.0") + entry("2026.1.0", "pool/./x.deb"), "2025.1.0"},
        {"not a .deb", entry("2025.1.0") + entry("2026.1.0", "pool/x.tar"), "2025.1.0"},
        {"blank in the name", entry("2025.1.0") + entry("2026.1.0", "pool/x y.deb"), "2025.1.0"},
        {"query in the name", entry("2025.1.0") + entry("2026.1.0", "pool/x.deb?y.deb"), "2025.1.0"},
        {"field given twice", entry("2025.1.0") + entry("2026.1.0", "pool/x.deb", "amd64", "Filename: other.deb\n"),
         "2025.1.0"},
        {"bad version", entry("2025.1.0") + entry("latest"), "2025.1.0"},
        {"field hidden in a description", "Package: cloudflared\nDescription: x\n Version: 9\n", nullptr},
        {"missing hash", "Package: cloudflared\nVersion: 1\nArchitecture: amd64\nFilename: p/x.deb\nSize: 1\n", nullptr},
        {"bad size", "Package: cloudflared\nVersion: 1\nArchitecture: amd64\nFilename: p/x.deb\nSize: 1e9\nSHA256: " +
                         kHashA + "\n",
         nullptr},
        {"nothing", "", nullptr},
        {"binary garbage", std::string("\0\n\xff: \x01\n \n\n:\n", 12), nullptr},
    };
    for (const Case& c : cases) {
        std::optional<PackageEntry> got = newest_package(c.packages, "cloudflared", "amd64");
        if (c.version == nullptr) {
            EXPECT_FALSE(got) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(got->version, c.version) << c.name;
            EXPECT_EQ(got->sha256, kHashA) << c.name;
        }
    }
}

TEST(TunnelClientDownloadRepository, DebianVersionOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"1.0", "1.0", 0},          {"1.0", "1.1", -1},        {"1.0~rc1", "1.0", -1},
        {"1.0~~", "1.0~", -1},      {"1.0", "1.0a", -1},       {"1.0a", "1.0+", -1},
        {"1:0.1", "2.0", 1},        {"1.0-1", "1.0-2", -1},    {"1.0-10", "1.0-9", 1},
        {"000", "0", 0},            {"1.0", "1.0-0", 0},       {"2025.10.1", "2025.9.0", 1},
        {"10:1", "9:2", 1},         {"1.2-3-4", "1.2-3-5", -1},
    };
    for (const Case& c : cases) {
        int got = compare_debian_versions(c.a, c.b);
        int back = compare_debian_versions(c.b, c.a);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(TunnelClientDownloadRepository, DebianVersionShape) {
    const std::pair<const char*, bool> cases[] = {
        {"2025.1.0", true}, {"1:2.0-1", true},  {"1.0-a-b", true},   {"1.0+dfsg~1", true},
        {"", false},        {"a1", false},      {":1", false},       {"1:", false},
        {"1.0-", false},    {"1 0", false},     {"1.0/x", false},    {"9999999999:1", false},
        {"x:1", false},     {"1.0-b_c", false},
    };
    for (const auto& [v, ok] : cases) EXPECT_EQ(valid_debian_version(v), ok) << v;
    EXPECT_FALSE(valid_debian_version(std::string(300, '1')));
}

// ---- archives ----

struct Member {
    Member(std::string p, std::string b, unsigned t = AE_IFREG, std::string l = "")
        : path(std::move(p)), bytes(std::move(b)), type(t), link(std::move(l)) {}
    std::string path;
    std::string bytes;
    unsigned type;
    std::string link;  // a symbolic link's target, or a hard link's other name
};

// Writes members in a format (libarchive's setter) through an optional compression.
std::string pack(int (*format)(archive*), int (*filter)(archive*), const std::vector<Member>& members) {
    std::string out;
    archive* a = archive_write_new();
    format(a);
    if (filter != nullptr) filter(a);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* user, const void* b, size_t n) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(b), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.path.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0755);
        if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
        if (m.type == AE_IFREG && !m.link.empty()) archive_entry_set_hardlink(e, m.link.c_str());
        archive_entry_set_size(e, m.type == AE_IFREG && m.link.empty() ? static_cast<la_int64_t>(m.bytes.size()) : 0);
        archive_write_header(a, e);
        if (!m.bytes.empty()) archive_write_data(a, m.bytes.data(), m.bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string deb_with(const std::vector<Member>& data) {
    std::string tar = pack(archive_write_set_format_ustar, archive_write_add_filter_gzip, data);
    return pack(archive_write_set_format_ar_svr4, nullptr,
                {{"debian-binary", "2.0\n"}, {"control.tar.gz", pack(archive_write_set_format_ustar, archive_write_add_filter_gzip, {{"./control", "Package: x\n"}})},
                 {"data.tar.gz", tar}});
}

TEST(TunnelClientDownloadRepository, ClientInsideThePackage) {
    const std::string program = "\x7f" "ELF program";
    const std::string tar = pack(archive_write_set_format_ustar, archive_write_add_filter_gzip,
                                 {{"./usr/bin/cloudflared", program}});
    struct Case {
        const char* name;
        std::string deb;
        std::string error;  // empty: the program comes out
    };
    const Case cases[] = {
        {"dotted path", deb_with({{"./usr/", "", AE_IFDIR}, {"./usr/bin/cloudflared", program}}), ""},
        {"plain path", deb_with({{"usr/bin/cloudflared", program}}), ""},
        {"symbolic link", deb_with({{"./usr/bin/cloudflared", "", AE_IFLNK, "/bin/sh"}}), "fisier ciudat"},
        {"hard link", deb_with({{"./usr/bin/sh", program}, {"./usr/bin/cloudflared", "", AE_IFREG, "./usr/bin/sh"}}),
         "fisier ciudat"},
        {"given twice", deb_with({{"./usr/bin/cloudflared", program}, {"./usr/bin/cloudflared", "other"}}),
         "fisier ciudat"},
        {"a folder", deb_with({{"./usr/bin/cloudflared/", "", AE_IFDIR}}), "fisier ciudat"},
        {"elsewhere", deb_with({{"./opt/cloudflared", program}}), "fisier ciudat"},
        {"two data members",
         pack(archive_write_set_format_ar_svr4, nullptr, {{"data.tar.gz", tar}, {"data.tar.xz", tar}}),
         "fisier ciudat"},
        {"no data member", pack(archive_write_set_format_ar_svr4, nullptr, {{"control.tar.gz", tar}}),
         "fisier ciudat"},
        {"not an archive", std::string(4096, 'z'), "fisier ciudat"},
        {"cut short", deb_with({{"./usr/bin/cloudflared", program}}).substr(0, 200), "fisier ciudat"},
        {"larger than allowed", deb_with({{"./usr/bin/cloudflared", std::string(5000, 'x')}}), "prea mare"},
    };
    for (const Case& c : cases) {
        Result<std::string> got = client_from_deb(c.deb, 4096);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
            EXPECT_EQ(*got, program) << c.name;
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error(), c.error) << c.name;
        }
    }
}

TEST(TunnelClientDownloadRepository, PackagesIndexUnpacked) {
    const std::string text = "Package: cloudflared\n";
    auto compressed = [&](int (*filter)(archive*)) {
        return pack(archive_write_set_format_raw, filter, {{"data", text}});
    };
    struct Case {
        const char* path;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"main/binary-amd64/Packages", text, ""},
        {"main/binary-amd64/Packages.gz", compressed(archive_write_add_filter_gzip), ""},
        {"main/binary-amd64/Packages.xz", compressed(archive_write_add_filter_xz), ""},
        {"main/binary-amd64/Packages.xz", compressed(archive_write_add_filter_gzip), "fisier ciudat"},
        {"main/binary-amd64/Packages.gz", text, "fisier ciudat"},
        {"main/binary-amd64/Packages.gz", compressed(archive_write_add_filter_gzip).substr(0, 12), "fisier ciudat"},
        {"main/binary-amd64/Packages.bz2", compressed(archive_write_add_filter_bzip2), "fisier ciudat"},
        {"main/binary-amd64/Packages", std::string(200, 'p'), "prea mare"},
        {"main/binary-amd64/Packages.gz",
         pack(archive_write_set_format_raw, archive_write_add_filter_gzip, {{"data", std::string(100'000, 'p')}}),
         "prea mare"},
    };
    for (const Case& c : cases) {
        Result<std::string> got = unpack_index(c.bytes, c.path, 100);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
            EXPECT_EQ(*got, text) << c.path;
        } else {
            ASSERT_FALSE(got.ok()) << c.path;
            EXPECT_EQ(got.error(), c.error) << c.path;
        }
    }
}

TEST(TunnelClientDownloadRepository, OnlyAnX86_64ExecutableIsAClient) {
    const std::string real = test_support::read_file(KROA_FAKE_CLOUDFLARED);
    ASSERT_GT(real.size(), 64u);
    auto with = [&](std::size_t at, std::string bytes) {
        std::string copy = real.substr(0, 64);
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    const std::pair<const char*, std::pair<std::string, bool>> cases[] = {
        {"this build's program", {real, true}},
        {"its header alone", {real.substr(0, 64), true}},
        {"shorter than a header", {real.substr(0, 63), false}},
        {"a script", {"#!/bin/sh\nexec /bin/true\n" + std::string(100, ' '), false}},
        {"32 bits", {with(4, "\x01"), false}},
        {"big-endian", {with(5, "\x02"), false}},
        {"ARM64", {with(18, std::string("\xb7\x00", 2)), false}},
        {"an object file", {with(16, std::string("\x01\x00", 2)), false}},
        {"a Windows program", {"MZ" + std::string(1000, '\0'), false}},
    };
    for (const auto& [name, c] : cases) EXPECT_EQ(is_x86_64_executable(c.first), c.second) << name;
}

}  // namespace
}  // namespace kroa
