#include "store/json_forms.hpp"

namespace kroa {

KitSummary kit_summary(const Kit& kit, std::string path) {
    KitSummary s{std::move(path), kit.loc, kit.adresa, {}};
    for (const auto& c : kit.conturi) s.conturi.push_back(c.utilizator);
    return s;
}

Result<Kit> read_kit(std::string_view text) { return read_json_text<Kit>(text); }
std::string write_kit(const Kit& kit) { return dump_pretty(to_text(kit)); }

Result<Session> read_session(std::string_view text) { return read_json_text<Session>(text); }
Result<std::map<std::string, Session>> read_sessions(std::string_view text) {
    return read_json_text<std::map<std::string, Session>>(text);
}
std::string write_sessions(const std::map<std::string, Session>& sessions) {
    return dump_compact(to_text(sessions));
}

Result<Analiza> read_analysis(std::string_view text) { return read_json_text<Analiza>(text); }
std::string write_analysis(const Analiza& a) { return dump_compact(to_text(a)); }
Result<std::map<std::string, Analiza>> read_label_map(std::string_view text) {
    return read_json_text<std::map<std::string, Analiza>>(text);
}
std::string write_label_map(const std::map<std::string, Analiza>& labels) { return dump_compact(to_text(labels)); }

Result<In> read_level_report(std::string_view text) { return read_json_text<In>(text); }

std::string write_kit_made(const KitMade& k) { return dump_compact(to_text(k)); }

}  // namespace kroa
