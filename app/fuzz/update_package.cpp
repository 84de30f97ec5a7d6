// An update package (.tar.gz of an installed copy) unpacked into a fresh folder. Nothing may
// land outside the folder, no link in it may lead out, and once a refused package's folder
// is removed, as the updater does, nothing of it is left.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "fuzz_check.hpp"
#include "support/temp_dir.hpp"
#include "updates/unpack.hpp"

namespace {

namespace fs = std::filesystem;

// Every entry below `dir` (links not followed); `links` gets the links among them.
std::size_t count_entries(const fs::path& dir, std::vector<fs::path>* links) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        ++n;
        if (links && it->is_symlink()) links->push_back(it->path());
    }
    return n;
}

// The link's target as the system would resolve it, as far as it exists, lies in `root`.
bool resolves_inside(const fs::path& link, const fs::path& root) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(link, ec);
    if (ec) return true;  // a loop of links leads nowhere
    const std::string t = target.string(), r = root.string();
    return t == r || t.starts_with(r + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    static test_support::TempDir tmp;
    static const fs::path base = fs::canonical(tmp.path());
    const fs::path folder = base / "versiuni" / "2.0.0";
    const fs::path outside = base / "afara";
    fs::create_directories(base / "versiuni");
    fs::create_directories(outside);

    UnpackLimits limits;
    limits.max_total_bytes = 4 << 20;
    limits.max_entries = 2000;
    const Status st = unpack_update_package(fuzz::bytes(data, size), folder.string(), limits);

    fuzz::require(count_entries(outside, nullptr) == 0, "nothing is written beside the folder");
    fuzz::require(count_entries(base / "versiuni", nullptr) == (fs::exists(folder) ? count_entries(folder, nullptr) + 1 : 0),
                  "nothing is written beside the package's folder");
    std::vector<fs::path> links;
    count_entries(folder, &links);
    for (const fs::path& l : links) fuzz::require(resolves_inside(l, folder), "every link stays inside the package");
    if (st) {
        struct stat sb {};
        fuzz::require(::lstat((folder / "bin/kroa").c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && (sb.st_mode & 0100),
                      "an unpacked package holds an executable bin/kroa");
    }
    // The updater removes a refused package's folder; then nothing of it is left anywhere.
    std::error_code ec;
    fs::remove_all(folder, ec);
    fuzz::require(!ec && count_entries(base, nullptr) == 2, "a removed package leaves nothing behind");
    return 0;
}
