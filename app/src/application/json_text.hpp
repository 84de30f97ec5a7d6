// Compact JSON text written straight into a string, for answers polled several times a
// second: the same bytes dump_compact gives for the same values, without building a tree.
// Texts that need escaping or are not valid UTF-8, and floats, are handed to the shared
// writer, so every formatting rule stays in one place.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/status_records.hpp"
#include "store/json_forms.hpp"
#include "store/records.hpp"

namespace kroa {

void put_json(std::string& out, std::string_view text);
inline void put_json(std::string& out, const std::string& text) { put_json(out, std::string_view(text)); }
inline void put_json(std::string& out, const char* text) { put_json(out, std::string_view(text)); }
void put_json(std::string& out, bool b);
void put_json(std::string& out, float f);
void put_json(std::string& out, DeviceStatus s);

template <std::integral T>
void put_json(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The store's records, member for member as their own text forms write them.
template <class V>
void visit_text_members(V& v, const PhoneState& p) {
    v("asculta", p.asculta);
    v("prag", p.prag);
    v("baterie", p.baterie);
    v("incarca", p.incarca);
    v("liber_mb", p.liber_mb);
    v("eroare", p.eroare);
}
template <class V>
void visit_text_members(V& v, const DeviceView& d) {
    v("id", d.id);
    v("nume", d.nume);
    v("model", d.model);
    v("producator", d.producator);
    v("android", d.android);
    v("stare", d.stare);
    v("prima_data", d.prima_data);
    v("ultima_data", d.ultima_data);
    v("ultimul_ip", d.ultimul_ip);
    v("fisiere", d.fisiere);
    v("octeti", d.octeti);
    v("telefon", d.telefon);
}
template <class V>
void visit_text_members(V& v, const WebAccountView& a) {
    v("utilizator", a.utilizator);
    v("surse", a.surse);
}
template <class V>
void visit_text_members(V& v, const Interval& i) {
    v("zile", i.zile);
    v("de", i.de);
    v("pana", i.pana);
}
template <class V>
void visit_text_members(V& v, const Program& p) {
    v("activ", p.activ);
    v("intervale", p.intervale);
}
template <class V>
void visit_text_members(V& v, const CamStatus& c) {
    v("activa", c.activa);
    v("eroare", c.eroare);
    v("paza", c.paza);
    v("filmeaza", c.filmeaza);
    v("miscare", c.miscare);
    v("paza_eroare", c.paza_eroare);
}
template <class V>
void visit_text_members(V& v, const KitSummary& k) {
    v("fisier", k.fisier);
    v("loc", k.loc);
    v("adresa", k.adresa);
    v("conturi", k.conturi);
}

template <class T>
concept TextRecord = requires(MemberProbe& p, const T& t) { visit_text_members(p, t); };

struct TextMembers {
    std::string& out;
    bool first = true;
    template <class T>
    void operator()(const char* key, const T& v);
};

template <class T>
    requires MemberRecord<T> || TextRecord<T>
void put_json(std::string& out, const T& record) {
    out.push_back('{');
    TextMembers m{out};
    if constexpr (MemberRecord<T>)
        visit_members(m, record);
    else
        visit_text_members(m, record);
    out.push_back('}');
}

template <class T>
void put_json(std::string& out, const std::vector<T>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out.push_back(',');
        put_json(out, list[i]);
    }
    out.push_back(']');
}

template <class T>
void put_json(std::string& out, const std::optional<T>& v) {
    if (v)
        put_json(out, *v);
    else
        out.append("null");
}

template <class T>
void TextMembers::operator()(const char* key, const T& v) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out.append(key);
    out.append("\":");
    put_json(out, v);
}

}  // namespace kroa
