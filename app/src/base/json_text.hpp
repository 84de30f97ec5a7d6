// Compact JSON text written straight into a string, for answers polled several times a
// second: the same bytes dump_compact(to_text(v)) gives, without building a tree. Records are
// written from their descriptions (base/json_fields.hpp). Texts that need escaping or are not
// valid UTF-8, and floats, are handed to the shared writer, so every formatting rule stays in
// one place.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json_fields.hpp"

namespace kroa {

void put_json_text(std::string& out, std::string_view text);
void put_json_float(std::string& out, float f);

template <class T>
void put_json(std::string& out, const T& v);

namespace json_detail {

// Puts the comma before every item but the first.
struct Separator {
    std::string& out;
    bool first = true;
    void next() {
        if (!first) out.push_back(',');
        first = false;
    }
};

template <class F, class R>
void put_field(Separator& items, const F& f, const R& record) {
    const auto& value = record.*(f.member);
    if constexpr (F::omit_empty)
        if (is_empty(value)) return;
    items.next();
    items.out.push_back('"');
    items.out.append(f.key);
    items.out.append("\":");
    put_json(items.out, value);
}

}  // namespace json_detail

template <class T>
void put_json(std::string& out, const T& v) {
    using namespace json_detail;
    if constexpr (JsonDescribed<T>) {
        static_assert(json_description_sound<T>, "record keys must be plain and unique");
        const auto& d = json_description<T>;
        Separator items{out};
        if constexpr (json_description<T>.as_array) {
            out.push_back('[');
            std::apply([&](const auto&... f) { ((items.next(), put_json(out, v.*(f.member))), ...); }, d.fields);
            out.push_back(']');
        } else {
            out.push_back('{');
            std::apply([&](const auto&... f) { (put_field(items, f, v), ...); }, d.fields);
            out.push_back('}');
        }
    } else if constexpr (JsonEnum<T>) {
        put_json_text(out, json_enum_text(v));
    } else if constexpr (std::is_same_v<T, bool>) {
        out.append(v ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    } else if constexpr (std::is_same_v<T, float>) {
        put_json_float(out, v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        put_json_text(out, v);
    } else if constexpr (is_optional<T>::value) {
        if (v)
            put_json(out, *v);
        else
            out.append("null");
    } else if constexpr (is_list<T>::value) {
        out.push_back('[');
        Separator items{out};
        for (const auto& item : v) {
            items.next();
            put_json(out, item);
        }
        out.push_back(']');
    } else if constexpr (is_pair<T>::value) {
        out.push_back('[');
        put_json(out, v.first);
        out.push_back(',');
        put_json(out, v.second);
        out.push_back(']');
    } else if constexpr (is_name_map<T>::value) {
        out.push_back('{');
        Separator items{out};
        for (const auto& [name, item] : v) {
            items.next();
            put_json_text(out, name);
            out.push_back(':');
            put_json(out, item);
        }
        out.push_back('}');
    } else {
        static_assert(unsupported<T>, "no JSON form for this type");
    }
}

}  // namespace kroa
