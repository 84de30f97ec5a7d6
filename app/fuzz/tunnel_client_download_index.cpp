// A downloaded Packages index under the name the Release gave it: plain, .xz or .gz (the
// first byte picks which), unpacked to at most the limit.
#include "fuzz_check.hpp"
#include "tunnel_client_download/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    if (size == 0) return 0;
    constexpr std::size_t kLimit = 1 << 20;
    static constexpr std::string_view kPaths[] = {"main/binary-amd64/Packages", "main/binary-amd64/Packages.xz",
                                                  "main/binary-amd64/Packages.gz", "main/binary-amd64/Packages.bz2"};
    const std::string_view path = kPaths[data[0] % 4];
    const std::string_view bytes = fuzz::bytes(data + 1, size - 1);
    const Result<std::string> text = unpack_index(bytes, path, kLimit);
    if (text) {
        fuzz::require(text->size() <= kLimit, "an index is never larger than the limit");
        fuzz::require(!path.ends_with(".bz2"), "only the compressions the name promises are read");
        if (path.ends_with("/Packages")) fuzz::require(*text == bytes, "a plain index is taken as it is");
    } else if (path.ends_with("/Packages")) {
        fuzz::require(bytes.size() > kLimit, "a plain index is refused only for its size");
    }
    return 0;
}
