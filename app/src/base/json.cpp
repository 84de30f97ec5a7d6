#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace kroa {

std::string_view json_kind_name(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null: return "null";
        case JsonKind::Bool: return "boolean";
        case JsonKind::Int: return "integer";
        case JsonKind::Float: return "floating point number";
        case JsonKind::String: return "string";
        case JsonKind::Array: return "sequence";
        case JsonKind::Object: return "map";
    }
    return "?";
}

JsonValue JsonValue::boolean(bool b) {
    JsonValue v;
    v.kind_ = JsonKind::Bool;
    v.b_ = b;
    return v;
}

JsonValue JsonValue::integer(int64_t i) {
    if (i >= 0) return unsigned_integer(static_cast<uint64_t>(i));
    JsonValue v;
    v.kind_ = JsonKind::Int;
    v.neg_ = true;
    v.i_ = i;
    return v;
}

JsonValue JsonValue::unsigned_integer(uint64_t u) {
    JsonValue v;
    v.kind_ = JsonKind::Int;
    v.u_ = u;
    return v;
}

JsonValue JsonValue::floating(double d, bool literal_has_fraction_or_exponent) {
    JsonValue v;
    v.kind_ = JsonKind::Float;
    v.d_ = d;
    v.frac_ = literal_has_fraction_or_exponent;
    return v;
}

JsonValue JsonValue::string(std::string s) {
    JsonValue v;
    v.kind_ = JsonKind::String;
    v.s_ = std::move(s);
    return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
    JsonValue v;
    v.kind_ = JsonKind::Array;
    v.items_ = std::move(items);
    return v;
}

JsonValue JsonValue::object(std::vector<JsonMember> members) {
    JsonValue v;
    v.kind_ = JsonKind::Object;
    v.members_ = std::move(members);
    return v;
}

const JsonValue* JsonValue::find(std::string_view name) const {
    for (const auto& [n, value] : members_)
        if (n == name) return &value;
    return nullptr;
}

std::size_t JsonValue::count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& m : members_) n += m.first == name;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Parsing: nlohmann's lexer and parser drive this builder. The parser is iterative, so the
// depth limit here is the only bound on nesting.

namespace {

class Builder {
public:
    bool null() { return put(JsonValue()); }
    bool boolean(bool b) { return put(JsonValue::boolean(b)); }
    bool number_integer(nlohmann::json::number_integer_t i) { return put(JsonValue::integer(i)); }
    bool number_unsigned(nlohmann::json::number_unsigned_t u) {
        return put(JsonValue::unsigned_integer(u));
    }
    bool number_float(nlohmann::json::number_float_t d, const std::string& literal) {
        // The lexer also hands over integer literals that do not fit 64 bits as floats.
        bool fraction = literal.find_first_of(".eE") != std::string::npos;
        return put(JsonValue::floating(d, fraction));
    }
    bool string(std::string& s) { return put(JsonValue::string(std::move(s))); }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(JsonValue::object()); }
    bool key(std::string& k) {
        stack_.back()->members().emplace_back(std::move(k), JsonValue());
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonValue::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        error_ = e.what();
        return false;
    }

    JsonValue& root() { return root_; }
    const std::string& error() const { return error_; }

private:
    // Where the next value goes. Parents never grow while a child is open, so the pointers
    // on the stack stay valid.
    JsonValue* slot() {
        if (stack_.empty()) return &root_;
        JsonValue* top = stack_.back();
        if (top->kind() == JsonKind::Array) {
            top->items().emplace_back();
            return &top->items().back();
        }
        return &top->members().back().second;
    }
    bool put(JsonValue v) {
        *slot() = std::move(v);
        return true;
    }
    bool open(JsonValue v) {
        if (stack_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) {
            error_ = "nesting deeper than " + std::to_string(kJsonMaxDepth);
            return false;
        }
        JsonValue* s = slot();
        *s = std::move(v);
        stack_.push_back(s);
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    JsonValue root_;
    std::vector<JsonValue*> stack_;
    std::string error_;
};

}  // namespace

Result<JsonValue> parse_json_strict(std::string_view text) {
    // nlohmann would skip a byte-order mark without a word.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return err("json|byte-order mark before the value");
    // nlohmann's lexer takes a NUL byte for the end of the input and would ignore what
    // follows it; JSON allows that byte nowhere (inside strings it must be escaped).
    if (text.find('\0') != std::string_view::npos) return err("json|NUL byte in the text");
    Builder b;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    bool ok = nlohmann::json::sax_parse(first, last, &b, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return err("json|" + (b.error().empty() ? std::string("invalid") : b.error()));
    return std::move(b.root());
}

namespace {

Result<JsonValue> from_nlohmann(const nlohmann::json& j, int depth) {
    using T = nlohmann::json::value_t;
    switch (j.type()) {
        case T::null:
        case T::discarded: return JsonValue();
        case T::boolean: return JsonValue::boolean(j.get<bool>());
        case T::number_integer: return JsonValue::integer(j.get<int64_t>());
        case T::number_unsigned: return JsonValue::unsigned_integer(j.get<uint64_t>());
        case T::number_float: return JsonValue::floating(j.get<double>());
        case T::string: return JsonValue::string(j.get<std::string>());
        case T::binary: return err("json|binary value");
        case T::array:
        case T::object: break;
    }
    if (depth >= kJsonMaxDepth) return err("json|nesting deeper than " + std::to_string(kJsonMaxDepth));
    if (j.is_array()) {
        std::vector<JsonValue> items;
        for (const auto& e : j) {
            auto v = from_nlohmann(e, depth + 1);
            if (!v) return v;
            items.push_back(std::move(*v));
        }
        return JsonValue::array(std::move(items));
    }
    std::vector<JsonMember> members;
    for (const auto& [k, e] : j.items()) {
        auto v = from_nlohmann(e, depth + 1);
        if (!v) return v;
        members.emplace_back(k, std::move(*v));
    }
    return JsonValue::object(std::move(members));
}

}  // namespace

Result<JsonValue> json_value_from(const nlohmann::json& j) { return from_nlohmann(j, 0); }

// ---------------------------------------------------------------------------------------------
// Reading values

Err json_type_error(const JsonValue& v, std::string_view expected) {
    return err("json|invalid type: " + std::string(json_kind_name(v.kind())) + ", expected " +
               std::string(expected));
}

Err json_error_in(std::string_view where, const std::string& inner) {
    std::string_view detail = inner;
    if (detail.substr(0, 5) == "json|") detail.remove_prefix(5);
    return err("json|" + std::string(where) + ": " + std::string(detail));
}

Err json_error_at(std::size_t index, const std::string& inner) {
    std::string where = "[";
    where += std::to_string(index);
    where += ']';
    return json_error_in(where, inner);
}

Err json_length_error(std::string_view what, std::size_t want, std::size_t got) {
    std::string text = "json|";
    text += what;
    text += " of " + std::to_string(want) + " values given " + std::to_string(got);
    return err(text);
}

Status read_value(const JsonValue& v, bool& out) {
    if (v.kind() != JsonKind::Bool) return json_type_error(v, "a boolean");
    out = v.bool_value();
    return ok_status();
}

Status read_value(const JsonValue& v, std::string& out) {
    if (v.kind() != JsonKind::String) return json_type_error(v, "a string");
    out = v.string_value();
    return ok_status();
}

namespace {

template <class T>
std::string integer_range() {
    using L = std::numeric_limits<T>;
    return "an integer from " + std::to_string(L::min()) + " to " + std::to_string(L::max());
}

template <class T>
Status read_integer(const JsonValue& v, T& out) {
    using L = std::numeric_limits<T>;
    if (v.kind() == JsonKind::Int) {
        if (!v.is_negative()) {
            if (v.uint_value() <= static_cast<uint64_t>(L::max())) {
                out = static_cast<T>(v.uint_value());
                return ok_status();
            }
            return err("json|" + std::to_string(v.uint_value()) + " is not " + integer_range<T>());
        }
        if constexpr (L::is_signed) {
            if (v.int_value() >= static_cast<int64_t>(L::min())) {
                out = static_cast<T>(v.int_value());
                return ok_status();
            }
        }
        return err("json|" + std::to_string(v.int_value()) + " is not " + integer_range<T>());
    }
    // An integer literal beyond 64 bits arrives as a float without fraction or exponent.
    if (v.kind() == JsonKind::Float && !v.literal_has_fraction_or_exponent())
        return err("json|" + std::to_string(v.float_value()) + " is not " + integer_range<T>());
    return json_type_error(v, integer_range<T>());
}

Result<double> number_of(const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::Float: return v.float_value();
        case JsonKind::Int:
            return v.is_negative() ? static_cast<double>(v.int_value())
                                   : static_cast<double>(v.uint_value());
        default: return json_type_error(v, "a number");
    }
}

}  // namespace

Status read_value(const JsonValue& v, uint8_t& out) { return read_integer(v, out); }
Status read_value(const JsonValue& v, int32_t& out) { return read_integer(v, out); }
Status read_value(const JsonValue& v, uint32_t& out) { return read_integer(v, out); }
Status read_value(const JsonValue& v, int64_t& out) { return read_integer(v, out); }
Status read_value(const JsonValue& v, uint64_t& out) { return read_integer(v, out); }

Status read_value(const JsonValue& v, double& out) {
    auto d = number_of(v);
    if (!d) return err(d.error());
    out = *d;
    return ok_status();
}

Status read_value(const JsonValue& v, float& out) {
    auto d = number_of(v);
    if (!d) return err(d.error());
    float f = static_cast<float>(*d);
    if (!std::isfinite(f)) return err("json|number out of the 32-bit float range");
    out = f;
    return ok_status();
}

// ---------------------------------------------------------------------------------------------
// Records

RecordReader::RecordReader(const JsonValue& v, std::string_view record)
    : v_(v), record_(record) {
    if (v.kind() != JsonKind::Object && v.kind() != JsonKind::Array)
        error_ = "json|invalid type: " + std::string(json_kind_name(v.kind())) +
                 ", expected struct " + record_;
}

const JsonValue* RecordReader::locate(std::string_view name, bool optional) {
    if (error_) return nullptr;
    const std::size_t position = index_++;
    if (v_.kind() == JsonKind::Array) {
        if (position < v_.items().size()) return &v_.items()[position];
        if (!optional)
            error_ = "json|struct " + record_ + " given as " + std::to_string(v_.items().size()) +
                     " values lacks `" + std::string(name) + "`";
        return nullptr;
    }
    const JsonValue* found = nullptr;
    for (const auto& [n, value] : v_.members()) {
        if (n != name) continue;
        if (found != nullptr) {
            error_ = "json|struct " + record_ + ": duplicate field `" + std::string(name) + "`";
            return nullptr;
        }
        found = &value;
    }
    if (found == nullptr && !optional)
        error_ = "json|struct " + record_ + ": missing field `" + std::string(name) + "`";
    return found;
}

void RecordReader::fail(std::string_view name, const std::string& why) {
    error_ = json_error_in("struct " + record_ + "." + std::string(name), why).text;
}

Status RecordReader::done() const {
    if (error_) return err(*error_);
    if (v_.kind() == JsonKind::Array && v_.items().size() > index_)
        return err("json|struct " + record_ + " has " + std::to_string(index_) +
                   " members, given " + std::to_string(v_.items().size()) + " values");
    return ok_status();
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string dump_pretty(const TextJson& j) {
    return j.dump(2, ' ', false, TextJson::error_handler_t::replace);
}

std::string dump_compact(const TextJson& j) {
    return j.dump(-1, ' ', false, TextJson::error_handler_t::replace);
}

std::string dump_compact(const ValueJson& j) {
    return j.dump(-1, ' ', false, ValueJson::error_handler_t::replace);
}

TextJson float_text(float f) {
    if (!std::isfinite(f)) return nullptr;
    // Both conversions ignore the locale, unlike strtod.
    char buf[64];
    auto written = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, written.ptr, d);
    return d;
}

ValueJson float_value(float f) {
    if (!std::isfinite(f)) return nullptr;
    return static_cast<double>(f);
}

}  // namespace kroa
