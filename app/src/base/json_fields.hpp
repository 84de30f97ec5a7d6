// A record's members, listed once beside its struct, drive every JSON form of it: the strict
// reader (RecordReader), the text form (declaration order), the value form (members by name)
// and the direct text writer (base/json_text.hpp).
//
//   constexpr auto json_fields(std::type_identity<Interval>) {
//       return json_record("Interval", req("zile", &Interval::zile), req("de", &Interval::de),
//                          req("pana", &Interval::pana));
//   }
//
// req: reading fails when the member is absent. opt: when absent the member keeps its
// default. Written, every member is there unless marked left_out_when_empty(). The name is
// the one reading failures give ("struct Interval: missing field `de`").
//
// Members are written by type: a described record as its object (or its array, for a record
// written_as_array()), an enum as the text json_enum_text(e) gives (found beside the enum),
// a 32-bit float in its shortest form (json_float), an optional as null when absent, a list,
// array or pair as an array, a map of names as an object in the map's order.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace kroa {

namespace json_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::true_type {};
template <class T, std::size_t N>
struct is_list<std::array<T, N>> : std::true_type {};

template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class T>
struct is_name_map : std::false_type {};
template <class T>
struct is_name_map<std::map<std::string, T>> : std::true_type {};

// What left_out_when_empty() can test: an absent optional, an empty text or list.
template <class M>
concept can_be_empty = is_optional<M>::value || requires(const M& m) {
    { m.empty() } -> std::convertible_to<bool>;
};

template <class M>
bool is_empty(const M& m) {
    if constexpr (is_optional<M>::value)
        return !m.has_value();
    else
        return m.empty();
}

}  // namespace json_detail

template <class R, class M, bool OmitEmpty = false>
struct JsonField {
    static constexpr bool omit_empty = OmitEmpty;

    std::string_view key;
    M R::*member;
    bool required = true;

    // Written only when it holds something (an absent optional, an empty text or list is
    // left out); reading is unchanged.
    constexpr JsonField<R, M, true> left_out_when_empty() const
        requires json_detail::can_be_empty<M>
    {
        return {key, member, required};
    }
};

template <class R, class M>
constexpr JsonField<R, M> req(std::string_view key, M R::*member) {
    return {key, member, true};
}

template <class R, class M>
constexpr JsonField<R, M> opt(std::string_view key, M R::*member) {
    return {key, member, false};
}

template <class... F>
struct JsonRecord {
    std::string_view name;
    std::tuple<F...> fields;
    bool as_array = false;

    // Written as the array of its values in declaration order (it reads in both forms).
    constexpr JsonRecord written_as_array() const { return {name, fields, true}; }
};

template <class... F>
constexpr JsonRecord<F...> json_record(std::string_view name, F... fields) {
    return {name, std::tuple<F...>(fields...), false};
}

// The same from fields gathered into a tuple (records that share part of their members).
template <class... F>
constexpr JsonRecord<F...> json_record(std::string_view name, std::tuple<F...> fields) {
    return {name, fields, false};
}

template <class T>
concept JsonDescribed = requires { json_fields(std::type_identity<T>{}); };

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E e) {
    { json_enum_text(e) } -> std::convertible_to<std::string_view>;
};

namespace json_detail {

template <class D>
constexpr auto keys_of(const D& d) {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                      d.fields);
}

// Record keys are written without escaping and without looking for an earlier one of the
// same name, so each must be plain and unique.
template <class D>
consteval bool keys_are_sound(const D& d) {
    const auto keys = keys_of(d);
    for (std::size_t a = 0; a < keys.size(); ++a) {
        if (keys[a].empty()) return false;
        for (char c : keys[a])
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '"' ||
                c == '\\')
                return false;
        for (std::size_t b = a + 1; b < keys.size(); ++b)
            if (keys[a] == keys[b]) return false;
    }
    return true;
}

template <class D>
constexpr std::size_t index_of_key(const D& d, std::string_view key) {
    const auto keys = keys_of(d);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return keys.size();
}

}  // namespace json_detail

template <JsonDescribed T>
inline constexpr auto json_description = json_fields(std::type_identity<T>{});

template <JsonDescribed T>
inline constexpr bool json_description_sound = json_detail::keys_are_sound(json_description<T>);

// The keys of a record in declaration order.
template <JsonDescribed T>
constexpr auto json_keys() {
    return json_detail::keys_of(json_description<T>);
}

// ---------------------------------------------------------------------------------------------
// Reading

template <JsonDescribed T>
Status read_value(const JsonValue& v, T& out) {
    static_assert(json_description_sound<T>, "record keys must be plain and unique");
    const auto& d = json_description<T>;
    RecordReader reader(v, d.name);
    std::apply([&](const auto&... f) { (reader.member(f.key, out.*(f.member), f.required), ...); }, d.fields);
    return reader.done();
}

// ---------------------------------------------------------------------------------------------
// Copying between records: every member of `To` from the member of `From` with the same key
// (a record and its view).

namespace json_detail {

template <std::size_t I, class To, class From>
void copy_member(To& to, const From& from) {
    constexpr auto field = std::get<I>(json_description<To>.fields);
    constexpr std::size_t j = index_of_key(json_description<From>, field.key);
    static_assert(j < std::tuple_size_v<decltype(json_description<From>.fields)>, "a key the source record lacks");
    to.*(field.member) = from.*(std::get<j>(json_description<From>.fields).member);
}

}  // namespace json_detail

template <JsonDescribed To, JsonDescribed From>
To copy_same_keys(const From& from) {
    To to{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (json_detail::copy_member<I>(to, from), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(json_description<To>.fields)>>{});
    return to;
}

// ---------------------------------------------------------------------------------------------
// Writing the two tree forms. J is TextJson (text form) or ValueJson (value form).

template <class J, class T>
J json_form(const T& v);

namespace json_detail {

// Appends a member whose name is known to be new: record keys are checked unique, a map's
// names are.
template <class J>
void add_member(J& object, std::string_view name, J&& value) {
    if constexpr (std::is_same_v<J, TextJson>)
        unique_members(object).emplace_back(std::string(name), std::move(value));
    else
        object.template get_ref<typename J::object_t&>().emplace(std::string(name), std::move(value));
}

template <class J, class F, class R>
void add_field(J& object, const F& f, const R& record) {
    const auto& value = record.*(f.member);
    if constexpr (F::omit_empty)
        if (is_empty(value)) return;
    add_member(object, f.key, json_form<J>(value));
}

template <class T>
inline constexpr bool unsupported = false;

}  // namespace json_detail

template <class J, class T>
J json_form(const T& v) {
    using namespace json_detail;
    if constexpr (JsonDescribed<T>) {
        static_assert(json_description_sound<T>, "record keys must be plain and unique");
        const auto& d = json_description<T>;
        constexpr std::size_t n = std::tuple_size_v<decltype(json_description<T>.fields)>;
        if constexpr (json_description<T>.as_array) {
            typename J::array_t items;
            items.reserve(n);
            std::apply([&](const auto&... f) { (items.push_back(json_form<J>(v.*(f.member))), ...); }, d.fields);
            return J(std::move(items));
        } else {
            J object = J::object();
            if constexpr (std::is_same_v<J, TextJson>) unique_members(object).reserve(n);
            std::apply([&](const auto&... f) { (add_field(object, f, v), ...); }, d.fields);
            return object;
        }
    } else if constexpr (JsonEnum<T>) {
        return J(std::string(json_enum_text(v)));
    } else if constexpr (std::is_same_v<T, float>) {
        return json_float<J>(v);
    } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string>) {
        return J(v);
    } else if constexpr (is_optional<T>::value) {
        if (!v) return J(nullptr);
        return json_form<J>(*v);
    } else if constexpr (is_list<T>::value) {
        typename J::array_t items;
        items.reserve(v.size());
        for (const auto& item : v) items.push_back(json_form<J>(item));
        return J(std::move(items));
    } else if constexpr (is_pair<T>::value) {
        typename J::array_t items;
        items.reserve(2);
        items.push_back(json_form<J>(v.first));
        items.push_back(json_form<J>(v.second));
        return J(std::move(items));
    } else if constexpr (is_name_map<T>::value) {
        J object = J::object();
        for (const auto& [name, item] : v) add_member(object, name, json_form<J>(item));
        return object;
    } else {
        static_assert(unsupported<T>, "no JSON form for this type");
    }
}

template <class T>
TextJson to_text(const T& v) {
    return json_form<TextJson>(v);
}

template <class T>
ValueJson to_value(const T& v) {
    return json_form<ValueJson>(v);
}

}  // namespace kroa
