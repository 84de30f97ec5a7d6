// A recording's bytes as the classifier reads them.
#include "labels/wav.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto samples = kroa::decode_wav_mono16k(kroa::fuzz::bytes(data, size));
    if (!samples) return 0;
    for (float s : *samples) kroa::fuzz::require(s >= -1.0f && s < 1.0f, "samples lie in [-1, 1)");
    return 0;
}
