#include "store/records.hpp"

#include <type_traits>

namespace kroa {

std::string_view device_status_text(DeviceStatus s) {
    switch (s) {
        case DeviceStatus::asteptare: return "asteptare";
        case DeviceStatus::acceptat: return "acceptat";
        case DeviceStatus::refuzat: return "refuzat";
    }
    return "asteptare";
}

std::optional<DeviceStatus> device_status_from_text(std::string_view text) {
    for (DeviceStatus s : {DeviceStatus::asteptare, DeviceStatus::acceptat, DeviceStatus::refuzat})
        if (device_status_text(s) == text) return s;
    return std::nullopt;
}

DeviceView device_view(const Device& d) {
    return DeviceView{d.id,         d.nume,        d.model,      d.producator, d.android,
                      d.stare,      d.prima_data,  d.ultima_data, d.ultimul_ip, d.fisiere,
                      d.octeti,     d.telefon};
}

WebAccountView account_view(const WebAccount& a) { return WebAccountView{a.utilizator, a.surse}; }

// ---------------------------------------------------------------------------------------------
// Reading

// The state is its text; {"acceptat": null}, an object whose only member names the state,
// is taken too.
Status read_value(const JsonValue& v, DeviceStatus& out) {
    const std::string* text = nullptr;
    if (v.kind() == JsonKind::String) {
        text = &v.string_value();
    } else if (v.kind() == JsonKind::Object && v.members().size() == 1 &&
               v.members()[0].second.is_null()) {
        text = &v.members()[0].first;
    } else {
        return json_type_error(v, "enum DeviceStatus");
    }
    auto s = device_status_from_text(*text);
    if (!s) return err("json|unknown variant `" + *text + "` of enum DeviceStatus");
    out = *s;
    return ok_status();
}

Status read_value(const JsonValue& v, PhoneState& out) {
    return RecordReader(v, "PhoneState")
        .req("asculta", out.asculta)
        .req("prag", out.prag)
        .req("baterie", out.baterie)
        .req("incarca", out.incarca)
        .req("liber_mb", out.liber_mb)
        .req("eroare", out.eroare)
        .done();
}

Status read_value(const JsonValue& v, Device& out) {
    return RecordReader(v, "Device")
        .req("id", out.id)
        .req("key_hash", out.key_hash)
        .req("nume", out.nume)
        .req("model", out.model)
        .req("producator", out.producator)
        .req("android", out.android)
        .req("stare", out.stare)
        .req("prima_data", out.prima_data)
        .req("ultima_data", out.ultima_data)
        .req("ultimul_ip", out.ultimul_ip)
        .req("fisiere", out.fisiere)
        .req("octeti", out.octeti)
        .opt("telefon", out.telefon)
        .done();
}

Status read_value(const JsonValue& v, WebAccount& out) {
    return RecordReader(v, "WebAccount")
        .req("utilizator", out.utilizator)
        .req("parola", out.parola)
        .opt("surse", out.surse)
        .done();
}

Status read_value(const JsonValue& v, Interval& out) {
    return RecordReader(v, "Interval")
        .req("zile", out.zile)
        .req("de", out.de)
        .req("pana", out.pana)
        .done();
}

Status read_value(const JsonValue& v, Program& out) {
    return RecordReader(v, "Program").req("activ", out.activ).req("intervale", out.intervale).done();
}

Result<std::vector<Device>> read_devices(std::string_view text) {
    return read_json_text<std::vector<Device>>(text);
}

// ---------------------------------------------------------------------------------------------
// Writing: one builder per record serves both forms.

namespace {

template <class J>
J build(const PhoneState& p) {
    J j = J::object();
    j["asculta"] = p.asculta;
    j["prag"] = p.prag;
    j["baterie"] = p.baterie;
    j["incarca"] = p.incarca;
    j["liber_mb"] = p.liber_mb;
    j["eroare"] = p.eroare;
    return j;
}

// Device and DeviceView share their members but the key hash.
template <class J, class D>
J build_device(const D& d) {
    J j = J::object();
    j["id"] = d.id;
    if constexpr (std::is_same_v<D, Device>) j["key_hash"] = d.key_hash;
    j["nume"] = d.nume;
    j["model"] = d.model;
    j["producator"] = d.producator;
    j["android"] = d.android;
    j["stare"] = device_status_text(d.stare);
    j["prima_data"] = d.prima_data;
    j["ultima_data"] = d.ultima_data;
    j["ultimul_ip"] = d.ultimul_ip;
    j["fisiere"] = d.fisiere;
    j["octeti"] = d.octeti;
    j["telefon"] = build<J>(d.telefon);
    return j;
}

template <class J>
J build(const WebAccountView& a) {
    J j = J::object();
    j["utilizator"] = a.utilizator;
    j["surse"] = optional_texts<J>(a.surse);
    return j;
}

template <class J>
J build(const Interval& i) {
    J j = J::object();
    j["zile"] = i.zile;
    j["de"] = i.de;
    j["pana"] = i.pana;
    return j;
}

template <class J>
J build(const Program& p) {
    J j = J::object();
    j["activ"] = p.activ;
    J list = J::array();
    for (const auto& i : p.intervale) list.push_back(build<J>(i));
    j["intervale"] = std::move(list);
    return j;
}

}  // namespace

TextJson to_text(const PhoneState& p) { return build<TextJson>(p); }
TextJson to_text(const Device& d) { return build_device<TextJson>(d); }
TextJson to_text(const DeviceView& d) { return build_device<TextJson>(d); }
TextJson to_text(const WebAccountView& a) { return build<TextJson>(a); }
TextJson to_text(const Interval& i) { return build<TextJson>(i); }
TextJson to_text(const Program& p) { return build<TextJson>(p); }

TextJson to_text(const WebAccount& a) {
    TextJson j = TextJson::object();
    j["utilizator"] = a.utilizator;
    j["parola"] = a.parola;
    if (a.surse) j["surse"] = *a.surse;
    return j;
}

ValueJson to_value(const PhoneState& p) { return build<ValueJson>(p); }
ValueJson to_value(const DeviceView& d) { return build_device<ValueJson>(d); }
ValueJson to_value(const WebAccountView& a) { return build<ValueJson>(a); }
ValueJson to_value(const Interval& i) { return build<ValueJson>(i); }
ValueJson to_value(const Program& p) { return build<ValueJson>(p); }

std::string write_devices(const std::vector<Device>& devices) {
    TextJson list = TextJson::array();
    for (const auto& d : devices) list.push_back(to_text(d));
    return dump_pretty(list);
}

}  // namespace kroa
