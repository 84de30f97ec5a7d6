// A .kroakit file the user opens, with every check made before it is applied.
#include "fuzz_check.hpp"
#include "kit/kit_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    auto kit = read_kit_bytes(fuzz::bytes(data, size));
    if (!kit) return 0;
    fuzz::require(kit->kroakit == 1 && is_valid_host(kit->adresa), "a kit taken has a known version and a host");
    fuzz::require(!kit->conturi.empty() && kit->conturi.size() <= 10, "a kit taken has 1 to 10 accounts");
    auto again = read_kit(write_kit(*kit));
    fuzz::require(again.ok() && *again == *kit, "a kit written reads back the same");
    return 0;
}
