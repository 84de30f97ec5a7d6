#include "application/status_records.hpp"

namespace kroa {

std::string update_state_to_json(const Stare& s) { return dump_compact(to_text(s)); }

ValueJson live_list_to_value(const std::vector<LiveSource>& sources) { return to_value(sources); }

}  // namespace kroa
