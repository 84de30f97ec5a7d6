// A day folder's etichete.json as the day view reads it: what it reads, it writes back the
// same, and the label codes of every analysis are known codes, each once.
#include <algorithm>
#include <set>

#include "fuzz_check.hpp"
#include "store/label_cache.hpp"
#include "support/day_fixture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    static test_support::TempDir dir;
    const std::string text(fuzz::bytes(data, size));
    test_support::put_file(dir / "etichete.json", text);
    const LabelCache cache = load_label_cache(dir.path());
    const Result<std::map<std::string, Analiza>> direct = read_label_map(text);
    fuzz::require(direct ? *direct == cache : cache.empty(), "the cache is the file's map, or empty");
    if (direct) {
        const auto again = read_label_map(write_label_map(*direct));
        fuzz::require(again.ok() && *again == *direct, "labels written read back the same");
    }
    static const std::set<std::string> kCodes = {"conversatie", "voce", "tv_muzica", "caine", "copil", "usa", "pisica"};
    for (const auto& [name, a] : cache) {
        const std::vector<std::string> codes = label_text(a);
        std::set<std::string> seen;
        for (const std::string& c : codes)
            fuzz::require(kCodes.count(c) == 1 && seen.insert(c).second, "label codes are known, each once");
    }
    return 0;
}
