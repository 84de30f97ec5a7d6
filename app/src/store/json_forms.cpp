#include "store/json_forms.hpp"

namespace kroa {

KitSummary kit_summary(const Kit& kit, std::string path) {
    KitSummary s{std::move(path), kit.loc, kit.adresa, {}};
    for (const auto& c : kit.conturi) s.conturi.push_back(c.utilizator);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Reading

Status read_value(const JsonValue& v, KitCont& out) {
    return RecordReader(v, "KitCont")
        .req("utilizator", out.utilizator)
        .req("parola", out.parola)
        .done();
}

Status read_value(const JsonValue& v, Kit& out) {
    return RecordReader(v, "Kit")
        .req("kroakit", out.kroakit)
        .req("loc", out.loc)
        .req("adresa", out.adresa)
        .req("tunel_token", out.tunel_token)
        .req("conturi", out.conturi)
        .opt("creat", out.creat)
        .done();
}

Status read_value(const JsonValue& v, Session& out) {
    return RecordReader(v, "Session")
        .req("utilizator", out.utilizator)
        .req("expira", out.expira)
        .done();
}

Status read_value(const JsonValue& v, Analiza& out) {
    return RecordReader(v, "Analiza")
        .req("v", out.v)
        .req("marime", out.marime)
        .req("n", out.n)
        .req("g", out.g)
        .req("conv", out.conv)
        .req("media", out.media)
        .req("top", out.top)
        .done();
}

Status read_value(const JsonValue& v, In& out) {
    return RecordReader(v, "In").req("zi", out.zi).req("randuri", out.randuri).done();
}

Result<Kit> read_kit(std::string_view text) { return read_json_text<Kit>(text); }
Result<Session> read_session(std::string_view text) { return read_json_text<Session>(text); }
Result<std::map<std::string, Session>> read_sessions(std::string_view text) {
    return read_json_text<std::map<std::string, Session>>(text);
}
Result<Analiza> read_analysis(std::string_view text) { return read_json_text<Analiza>(text); }
Result<std::map<std::string, Analiza>> read_label_map(std::string_view text) {
    return read_json_text<std::map<std::string, Analiza>>(text);
}
Result<In> read_level_report(std::string_view text) { return read_json_text<In>(text); }

// ---------------------------------------------------------------------------------------------
// Writing

TextJson to_text(const Kit& kit) {
    TextJson j = TextJson::object();
    j["kroakit"] = kit.kroakit;
    j["loc"] = kit.loc;
    j["adresa"] = kit.adresa;
    j["tunel_token"] = kit.tunel_token;
    TextJson conturi = TextJson::array();
    for (const auto& c : kit.conturi)
        conturi.push_back(TextJson{{"utilizator", c.utilizator}, {"parola", c.parola}});
    j["conturi"] = std::move(conturi);
    j["creat"] = kit.creat;
    return j;
}

std::string write_kit(const Kit& kit) { return dump_pretty(to_text(kit)); }

std::string write_sessions(const std::map<std::string, Session>& sessions) {
    TextJson j = TextJson::object();
    for (const auto& [id, s] : sessions)
        append_unique_member(j, id, TextJson{{"utilizator", s.utilizator}, {"expira", s.expira}});
    return dump_compact(j);
}

TextJson to_text(const Analiza& a) {
    TextJson g = TextJson::object();
    for (const auto& [name, counts] : a.g) g[name] = counts;  // std::map: byte order
    TextJson top = TextJson::array();
    for (const auto& [name, percent] : a.top) top.push_back(TextJson::array({name, percent}));
    TextJson j = TextJson::object();
    j["v"] = a.v;
    j["marime"] = a.marime;
    j["n"] = a.n;
    j["g"] = std::move(g);
    j["conv"] = a.conv;
    j["media"] = a.media;
    j["top"] = std::move(top);
    return j;
}

std::string write_analysis(const Analiza& a) { return dump_compact(to_text(a)); }

std::string write_label_map(const std::map<std::string, Analiza>& labels) {
    TextJson j = TextJson::object();
    for (const auto& [name, a] : labels) append_unique_member(j, name, to_text(a));
    return dump_compact(j);
}

namespace {

template <class J>
J build(const CamStatus& c) {
    J j = J::object();
    j["activa"] = c.activa;
    j["eroare"] = c.eroare;
    j["paza"] = c.paza;
    j["filmeaza"] = c.filmeaza;
    j["miscare"] = json_float<J>(c.miscare);
    j["paza_eroare"] = c.paza_eroare;
    return j;
}

template <class J>
J build(const std::optional<KitSummary>& k) {
    if (!k) return J(nullptr);
    J j = J::object();
    j["fisier"] = k->fisier;
    j["loc"] = k->loc;
    j["adresa"] = k->adresa;
    j["conturi"] = k->conturi;
    return j;
}

}  // namespace

TextJson to_text(const CamStatus& c) { return build<TextJson>(c); }
ValueJson to_value(const CamStatus& c) { return build<ValueJson>(c); }
TextJson to_text(const std::optional<KitSummary>& k) { return build<TextJson>(k); }
ValueJson to_value(const std::optional<KitSummary>& k) { return build<ValueJson>(k); }

std::string write_kit_made(const KitMade& k) {
    TextJson j = TextJson::object();
    j["fisier"] = k.fisier;
    j["adresa"] = k.adresa;
    j["utilizator"] = k.utilizator;
    j["parola"] = k.parola;
    return dump_compact(j);
}

}  // namespace kroa
