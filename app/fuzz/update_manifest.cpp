// The update manifest latest.json as the update server sends it.
#include "updates/manifest.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    auto m = read_update_manifest(fuzz::bytes(data, size));
    if (!m) return 0;
    auto again = parse_semver(m->version);
    fuzz::require(again.has_value() && compare_semver(*again, m->semver) == 0,
                  "a manifest taken has a semantic version that compares equal to itself");
    fuzz::require(!m->platform || (m->platform->url.rfind("https://", 0) == 0 && !m->platform->signature.empty()),
                  "a platform entry taken has an https url and a signature");
    return 0;
}
