// A recording's classifier scores condensed into its analysis: eight household categories,
// two patch counts and the three strongest classes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "store/json_forms.hpp"
#include "yamnet/model.hpp"
#include "yamnet/network.hpp"

namespace kroa {

struct CategoryRow {
    std::string name;
    std::vector<std::size_t> classes;  // indices into the class map
};

// voce, cantec, muzica, tv, caine, copil, usa, pisica: built once, shared read-only.
const std::vector<CategoryRow>& category_table();

// The analysis of one recording from the scores of its patches (at least one for a
// classified recording); `size` is the file's size in bytes.
Analiza summarize_scores(std::span<const Scores> patches, std::uint64_t size);

// Classifies mono 16 kHz samples with the model and summarises them.
Analiza summarize_recording(const YamnetModel& model, std::span<const float> samples,
                            std::uint64_t size);

// The `top` pairs from class indices ranked strongest first: at most the first three, each
// with its mean score over n patches in percent; a class whose percent rounds to 0 is left
// out (the next one does not move up).
std::vector<std::pair<std::string, std::uint32_t>> top_class_labels(
    std::span<const std::size_t> ranked, std::span<const float> sums, std::uint32_t n);

// x rounded half away from zero to an unsigned 32-bit number; below 0 and NaN give 0, too
// large gives the largest.
std::uint32_t round_percent(float x);

}  // namespace kroa
