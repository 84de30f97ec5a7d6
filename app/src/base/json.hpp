// The one JSON reader and the writers every record of Kroa goes through.
//
// Reading is strict: one value, white space around it only, no byte-order mark, nesting at
// most 127 deep, and a record reader that fails the whole record on a duplicate or missing
// member, a wrong type, null, a fraction where an integer is due or a number out of range.
// Records may come as an object (members in any order, unknown ones skipped) or as an array
// of their values in declaration order.
//
// Writing has two forms: the text form (nlohmann::ordered_json, members in declaration
// order) for files and the window, and the value form (nlohmann::json, members by name) for
// the web page server and the phones. Records list their members once, and every form of them
// is made from that list (base/json_fields.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace kroa {

// ---------------------------------------------------------------------------------------------
// The parsed document

enum class JsonKind { Null, Bool, Int, Float, String, Array, Object };

std::string_view json_kind_name(JsonKind kind);

class JsonValue;
using JsonMember = std::pair<std::string, JsonValue>;

class JsonValue {
public:
    JsonValue() = default;
    static JsonValue null() { return JsonValue(); }
    static JsonValue boolean(bool b);
    static JsonValue integer(int64_t i);
    static JsonValue unsigned_integer(uint64_t u);
    // `literal_has_fraction_or_exponent` is false only for an integer literal too large for
    // 64 bits, which the parser hands over as a float.
    static JsonValue floating(double d, bool literal_has_fraction_or_exponent = true);
    static JsonValue string(std::string s);
    static JsonValue array(std::vector<JsonValue> items = {});
    static JsonValue object(std::vector<JsonMember> members = {});

    JsonKind kind() const { return kind_; }
    bool is_null() const { return kind_ == JsonKind::Null; }

    bool bool_value() const { return b_; }
    // Integers: a negative one lives in int_value(), a non-negative one in uint_value().
    bool is_negative() const { return neg_; }
    int64_t int_value() const { return i_; }
    uint64_t uint_value() const { return u_; }
    double float_value() const { return d_; }
    bool literal_has_fraction_or_exponent() const { return frac_; }
    const std::string& string_value() const { return s_; }
    const std::vector<JsonValue>& items() const { return items_; }
    std::vector<JsonValue>& items() { return items_; }
    // Members in document order, duplicates kept.
    const std::vector<JsonMember>& members() const { return members_; }
    std::vector<JsonMember>& members() { return members_; }

    // First member of that name, or null when there is none.
    const JsonValue* find(std::string_view name) const;
    std::size_t count(std::string_view name) const;

    bool operator==(const JsonValue&) const = default;

private:
    JsonKind kind_ = JsonKind::Null;
    bool b_ = false;
    bool neg_ = false;
    bool frac_ = false;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double d_ = 0;
    std::string s_;
    std::vector<JsonValue> items_;
    std::vector<JsonMember> members_;
};

inline constexpr int kJsonMaxDepth = 127;

Result<JsonValue> parse_json_strict(std::string_view text);

// A value already held by nlohmann (a command's argument, say). Duplicates are gone by then,
// but the integer/float distinction survives; the depth limit still applies.
Result<JsonValue> json_value_from(const nlohmann::json& j);

// ---------------------------------------------------------------------------------------------
// Reading values: one overload of read_value per type; records get theirs from their
// description (base/json_fields.hpp), so lists and maps of them work through the templates
// below.

Status read_value(const JsonValue& v, bool& out);
Status read_value(const JsonValue& v, std::string& out);
Status read_value(const JsonValue& v, uint8_t& out);
Status read_value(const JsonValue& v, int32_t& out);
Status read_value(const JsonValue& v, uint32_t& out);
Status read_value(const JsonValue& v, int64_t& out);
Status read_value(const JsonValue& v, uint64_t& out);
Status read_value(const JsonValue& v, float& out);
Status read_value(const JsonValue& v, double& out);

// A failure text naming what was expected and what stood there.
Err json_type_error(const JsonValue& v, std::string_view expected);
Err json_error_in(std::string_view where, const std::string& inner);
Err json_error_at(std::size_t index, const std::string& inner);
Err json_length_error(std::string_view what, std::size_t want, std::size_t got);

// null reads as absent; anything else as T.
template <class T>
Status read_value(const JsonValue& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return ok_status();
    }
    T inner{};
    if (auto s = read_value(v, inner); !s) return s;
    out = std::move(inner);
    return ok_status();
}

template <class T>
Status read_value(const JsonValue& v, std::vector<T>& out) {
    if (v.kind() != JsonKind::Array) return json_type_error(v, "a sequence");
    std::vector<T> result;
    result.reserve(v.items().size());
    for (std::size_t i = 0; i < v.items().size(); ++i) {
        T item{};
        if (auto s = read_value(v.items()[i], item); !s)
            return json_error_at(i, s.error());
        result.push_back(std::move(item));
    }
    out = std::move(result);
    return ok_status();
}

// A fixed-size tuple: an array of exactly N values.
template <class T, std::size_t N>
Status read_value(const JsonValue& v, std::array<T, N>& out) {
    if (v.kind() != JsonKind::Array) return json_type_error(v, "a tuple");
    if (v.items().size() != N) return json_length_error("tuple", N, v.items().size());
    for (std::size_t i = 0; i < N; ++i)
        if (auto s = read_value(v.items()[i], out[i]); !s) return json_error_at(i, s.error());
    return ok_status();
}

template <class A, class B>
Status read_value(const JsonValue& v, std::pair<A, B>& out) {
    if (v.kind() != JsonKind::Array) return json_type_error(v, "a pair");
    if (v.items().size() != 2) return json_length_error("pair", 2, v.items().size());
    if (auto s = read_value(v.items()[0], out.first); !s) return json_error_at(0, s.error());
    if (auto s = read_value(v.items()[1], out.second); !s) return json_error_at(1, s.error());
    return ok_status();
}

// A map from names to values (note.json, etichete.json, sesiuni-web.json, `g` of Analiza).
// Every value must read; a name given twice keeps its last value.
template <class T>
Status read_value(const JsonValue& v, std::map<std::string, T>& out) {
    if (v.kind() != JsonKind::Object) return json_type_error(v, "a map");
    std::map<std::string, T> result;
    for (const auto& [name, value] : v.members()) {
        T item{};
        if (auto s = read_value(value, item); !s) return json_error_in(name, s.error());
        result.insert_or_assign(name, std::move(item));
    }
    out = std::move(result);
    return ok_status();
}

// Reads one record from a JsonValue, member by member in declaration order; the records'
// descriptions (base/json_fields.hpp) drive it. A required member must be there; an optional
// one, when absent, keeps what `out` holds (the struct's default is the absent value). In the
// array form trailing optional members may be left off. After the first failure every later
// call does nothing and done() reports that failure; a failed record must be thrown away whole.
class RecordReader {
public:
    RecordReader(const JsonValue& v, std::string_view record);

    template <class T>
    RecordReader& member(std::string_view name, T& out, bool required) {
        const JsonValue* v = locate(name, !required);
        if (v != nullptr) {
            Status s = read_value(*v, out);
            if (!s) fail(name, s.error());
        }
        return *this;
    }

    Status done() const;

private:
    // The member's value, or null when it is absent and may be, or when reading has failed.
    const JsonValue* locate(std::string_view name, bool optional);
    void fail(std::string_view name, const std::string& why);

    const JsonValue& v_;
    std::string record_;
    std::size_t index_ = 0;  // declared members seen so far
    std::optional<std::string> error_;
};

// Parses `text` strictly and reads it as a T.
template <class T>
Result<T> read_json_text(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed) return err(parsed.error());
    T out{};
    if (auto s = read_value(*parsed, out); !s) return err(s.error());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Writing

using TextJson = nlohmann::ordered_json;  // members in declaration order
using ValueJson = nlohmann::json;         // members ordered by name

// Bad UTF-8 becomes U+FFFD; nothing throws.
std::string dump_pretty(const TextJson& j);   // two-space indent, no final line feed
std::string dump_compact(const TextJson& j);  // no white space at all
std::string dump_compact(const ValueJson& j);

// The members of a text-form object as a plain list, for appending names known to be unique
// (a record's keys, a std::map's names) without looking for an earlier one of that name:
// ordered_json's own insert searches every earlier member, which makes writing a large map
// quadratic. `object` must be an object.
inline TextJson::object_t::Container& unique_members(TextJson& object) {
    return object.get_ref<TextJson::object_t&>();
}

// A 32-bit float in the text form: the double that spells the float's shortest text
// (0.1f → 0.1, 3.0f → 3.0). In the value form: the float widened (0.1f →
// 0.10000000149011612). Not finite: null in both.
TextJson float_text(float f);
ValueJson float_value(float f);

template <class J>
J json_float(float f) {
    if constexpr (std::is_same_v<J, TextJson>)
        return float_text(f);
    else
        return float_value(f);
}

}  // namespace kroa
