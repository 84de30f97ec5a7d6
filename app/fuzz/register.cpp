// telefoane.json, the phone register, as the store loads it; what it reads, it writes back
// the same.
#include "fuzz_check.hpp"
#include "store/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    fuzz::read_round_trip(fuzz::bytes(data, size), read_devices, write_devices, "a register written reads back the same");
    return 0;
}
