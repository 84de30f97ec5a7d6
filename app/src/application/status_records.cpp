#include "application/status_records.hpp"

namespace kroa {

std::string update_state_to_json(const Stare& s) { return dump_compact(status_json<TextJson>(s)); }

ValueJson live_list_to_value(const std::vector<LiveSource>& sources) {
    ValueJson out = ValueJson::array();
    for (const LiveSource& s : sources) out.push_back(status_json<ValueJson>(s));
    return out;
}

}  // namespace kroa
