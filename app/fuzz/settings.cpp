// setari.json as the store loads it; what it reads, it writes back the same.
#include "fuzz_check.hpp"
#include "store/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const auto write = [](const Settings& s) { return settings_file_text(s, StoredTokens{s.tunel_token, s.cf_token}); };
    fuzz::read_round_trip(fuzz::bytes(data, size), read_settings_text, write, "settings written read back the same");
    return 0;
}
