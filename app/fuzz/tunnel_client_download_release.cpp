// The tunnel client repository's InRelease: the check that it is one clear-signed message
// (before gpgv sees it), and the signed text's list of index files with the Packages index
// picked from it.
#include <set>

#include "tunnel_client_download/repository.hpp"
#include "tunnel_client_download/signature.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const std::string_view text = fuzz::bytes(data, size);
    if (one_clear_signed_message(text))
        fuzz::require(text.starts_with("-----BEGIN PGP SIGNED MESSAGE-----"), "a signed message starts with its head");

    Result<std::vector<IndexFile>> files = read_release_files(text);
    if (!files) return 0;
    std::set<std::string> paths;
    for (const IndexFile& f : *files) {
        fuzz::require(f.sha256.size() == 64 && f.sha256.find_first_not_of("0123456789abcdef") == std::string::npos,
                      "a listed hash is 64 lower-case hex digits");
        fuzz::require(!f.path.empty() && f.path.find_first_of(" \t\r\n") == std::string::npos,
                      "a listed path is one word");
        fuzz::require(paths.insert(f.path).second, "no path is listed twice");
    }
    const std::optional<IndexFile> index = pick_packages_index(*files, "main", "amd64");
    if (index) {
        fuzz::require(index->path == "main/binary-amd64/Packages" || index->path == "main/binary-amd64/Packages.xz" ||
                          index->path == "main/binary-amd64/Packages.gz",
                      "the index picked is the component's for the architecture");
        fuzz::require(paths.contains(index->path), "the index picked is listed");
    }
    return 0;
}
