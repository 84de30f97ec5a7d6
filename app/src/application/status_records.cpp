#include "application/status_records.hpp"

namespace kroa {

std::string update_state_to_json(const Stare& s) { return dump_compact(to_text(s)); }

}  // namespace kroa
