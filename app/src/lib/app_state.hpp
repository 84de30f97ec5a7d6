// AppState: the record through which every command handler reaches the workers' records.
// Registered once by setup and never replaced.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "store/guarded.hpp"
#include "store/json_forms.hpp"

namespace kroa {

// The kit waiting to be applied, under a lock of its own.
struct PendingKit {
    std::optional<std::pair<std::string, Kit>> kit;  // the path as passed, and the kit read from it
    std::string kit_eroare;                          // the last failed read's error text
};

struct AppState {
    Guarded<PendingKit> pending_kit{"pending kit"};
};

}  // namespace kroa
