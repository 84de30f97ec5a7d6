// The small status records of the workers as the page receives them. Each record's members
// are listed once (visit_members); the text form (members in declaration order) and the
// value form (members by name) are both made from that list.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "live/live_state.hpp"
#include "pcmic/pc_microphone.hpp"
#include "server/phone_server.hpp"
#include "tunnel/tunnel_state.hpp"

namespace kroa {

// The web page server's state.
struct WebStatus {
    bool ruleaza = false;
    uint16_t port = 47895;
    std::string eroare;
    bool operator==(const WebStatus&) const = default;
};

// The update status: a newer version and its notes, last check, install under way, error.
struct Stare {
    std::string noua;
    std::string note;
    int64_t verificat_la = 0;
    bool instaleaza = false;
    std::string eroare;
    bool operator==(const Stare&) const = default;
};

template <class V>
void visit_members(V& v, const ServerStatus& s) {
    v("pc", s.pc);
    v("ip", s.ip);
    v("port", s.port);
    v("amprenta", s.amprenta);
    v("ruleaza", s.ruleaza);
    v("eroare", s.eroare);
}

template <class V>
void visit_members(V& v, const MicStatus& s) {
    v("asculta", s.asculta);
    v("microfon", s.microfon);
    v("nivel", s.nivel);
    v("eroare", s.eroare);
}

template <class V>
void visit_members(V& v, const WebStatus& s) {
    v("ruleaza", s.ruleaza);
    v("port", s.port);
    v("eroare", s.eroare);
}

template <class V>
void visit_members(V& v, const TunnelStatus& s) {
    v("pornit", s.pornit);
    v("conectat", s.conectat);
    v("eroare", s.eroare);
}

template <class V>
void visit_members(V& v, const Stare& s) {
    v("noua", s.noua);
    v("note", s.note);
    v("verificat_la", s.verificat_la);
    v("instaleaza", s.instaleaza);
    v("eroare", s.eroare);
}

template <class V>
void visit_members(V& v, const LiveSource& s) {
    v("nume", s.nume);
    v("nivel", s.nivel);
    v("inregistreaza", s.inregistreaza);
    v("prag", s.prag);
    v("ms", s.ms);
    v("sunet", s.sunet);
}

// ---- the tree forms ----

struct MemberProbe {
    template <class T>
    void operator()(const char*, const T&) {}
};
template <class T>
concept MemberRecord = requires(MemberProbe& p, const T& t) { visit_members(p, t); };
// Records of the store, which bring their own two forms.
template <class T>
concept StoreRecord = requires(const T& t) {
    to_text(t);
    to_value(t);
};

template <class J, class T>
J tree_value(const T& v);

template <class J>
struct TreeBuilder {
    J j = J::object();
    template <class T>
    void operator()(const char* key, const T& v) {
        j[key] = tree_value<J>(v);
    }
};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// J is TextJson (text form) or ValueJson (value form).
template <class J, class T>
J tree_value(const T& v) {
    if constexpr (StoreRecord<T>) {
        if constexpr (std::is_same_v<J, TextJson>)
            return to_text(v);
        else
            return to_value(v);
    } else if constexpr (MemberRecord<T>) {
        TreeBuilder<J> b;
        visit_members(b, v);
        return std::move(b.j);
    } else if constexpr (std::is_same_v<T, float>) {
        return json_float<J>(v);
    } else if constexpr (is_vector<T>::value) {
        J list = J::array();
        for (const auto& item : v) list.push_back(tree_value<J>(item));
        return list;
    } else {
        return J(v);
    }
}

template <class J, class R>
J status_json(const R& r) {
    return tree_value<J>(r);
}

// The server's status in text form (declaration order), as the snapshot shows it.
inline TextJson server_status_json(const ServerStatus& s) { return status_json<TextJson>(s); }
// One live source in value form (keys by name), as the live list writes it.
inline ValueJson live_source_value(const LiveSource& s) { return status_json<ValueJson>(s); }

// The answer of verifica_actualizare: the update status in text form.
std::string update_state_to_json(const Stare& s);
// The live list in value form, in list order.
ValueJson live_list_to_value(const std::vector<LiveSource>& sources);

}  // namespace kroa
