// Reading a recording for the labeller: a 16-bit PCM WAV file as mono 16 kHz floats.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kroa {

// The samples of a WAV file's bytes, channels averaged, resampled to 16 kHz, divided by
// 32768. Errors: "nu e WAV", "fara date", "format {bits} biti, {channels} canale, {rate} Hz".
Result<std::vector<float>> decode_wav_mono16k(std::string_view bytes);

// The same for a file; a file that cannot be read gives the system's error text.
Result<std::vector<float>> read_wav_mono16k(const std::string& path);

}  // namespace kroa
