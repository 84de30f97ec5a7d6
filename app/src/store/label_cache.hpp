// The labels of a day folder (etichete.json, written by the labeller) as the day view reads
// them, and the label codes an analysis earns.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "store/json_forms.hpp"

namespace kroa {

using LabelCache = std::map<std::string, Analiza>;  // recording file name → its analysis

// The folder's etichete.json; empty when it is missing, unreadable or not such a map.
LabelCache load_label_cache(const std::string& day_folder);

// The label codes, each at most once, in the order conversatie, voce, tv_muzica, caine,
// copil, usa, pisica.
std::vector<std::string> label_text(const Analiza& a);

}  // namespace kroa
