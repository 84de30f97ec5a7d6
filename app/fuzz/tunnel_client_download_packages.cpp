// A Packages index of the tunnel client repository: the newest usable cloudflared entry for
// amd64, and Debian's version order it is chosen by: versions after a NUL are compared with
// each other and with the chosen entry's.
#include <algorithm>
#include <vector>

#include "tunnel_client_download/repository.hpp"
#include "fuzz_check.hpp"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// The order is a total order on valid versions: a version equals itself, and a pair compares
// the other way round when swapped.
void check_order(std::string_view a, std::string_view b) {
    using namespace kroa;
    if (!valid_debian_version(a) || !valid_debian_version(b)) return;
    fuzz::require(compare_debian_versions(a, a) == 0, "a version equals itself");
    fuzz::require(sign(compare_debian_versions(a, b)) == -sign(compare_debian_versions(b, a)),
                  "a swapped pair compares the other way round");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const std::string_view input = fuzz::bytes(data, size);
    const std::string_view packages = input.substr(0, input.find('\0'));
    const std::optional<PackageEntry> e = newest_package(packages, "cloudflared", "amd64");
    if (e) {
        fuzz::require(valid_debian_version(e->version), "the chosen version is valid");
        fuzz::require(e->sha256.size() == 64 && e->sha256.find_first_not_of("0123456789abcdef") == std::string::npos,
                      "the chosen hash is 64 lower-case hex digits");
        const std::string& f = e->filename;
        fuzz::require(!f.empty() && f.front() != '/' && f.ends_with(".deb"), "the file is a relative .deb path");
        for (std::string_view rest = f; !rest.empty();) {
            const std::string_view part = rest.substr(0, rest.find('/'));
            fuzz::require(!part.empty() && part != "." && part != "..", "the file's path stays inside the repository");
            rest.remove_prefix(std::min(rest.size(), part.size() + 1));
        }
        fuzz::require(f.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._+~-/") ==
                          std::string::npos,
                      "the file's name has only the allowed characters");
    }
    // Up to three versions after the index, each after a NUL.
    std::vector<std::string_view> v;
    for (std::string_view rest = input.substr(packages.size()); !rest.empty() && v.size() < 3;) {
        rest.remove_prefix(1);
        v.push_back(rest.substr(0, rest.find('\0')));
        rest.remove_prefix(v.back().size());
    }
    if (e) v.push_back(e->version);
    for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = i; j < v.size(); ++j) check_order(v[i], v[j]);
    if (v.size() >= 3 && valid_debian_version(v[0]) && valid_debian_version(v[1]) && valid_debian_version(v[2]) &&
        compare_debian_versions(v[0], v[1]) <= 0 && compare_debian_versions(v[1], v[2]) <= 0)
        fuzz::require(compare_debian_versions(v[0], v[2]) <= 0, "the order is transitive");
    return 0;
}
