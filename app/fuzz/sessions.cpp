// sesiuni-web.json, the web page's sign-in sessions; what it reads, it writes back the same.
#include "fuzz_check.hpp"
#include "store/json_forms.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    fuzz::read_round_trip(fuzz::bytes(data, size), read_sessions, write_sessions, "sessions written read back the same");
    return 0;
}
