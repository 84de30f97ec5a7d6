#include "server/phone_json.hpp"

namespace kroa {

int64_t member_int(const JsonValue& obj, std::string_view name, int64_t absent) {
    const JsonValue* v = obj.kind() == JsonKind::Object ? obj.find(name) : nullptr;
    if (!v || v->kind() != JsonKind::Int) return absent;
    if (v->is_negative()) return v->int_value();
    return v->uint_value() <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(v->uint_value()) : absent;
}

std::string member_text(const JsonValue& obj, std::string_view name) {
    const JsonValue* v = obj.kind() == JsonKind::Object ? obj.find(name) : nullptr;
    return v && v->kind() == JsonKind::String ? v->string_value() : std::string();
}

bool member_true(const JsonValue& obj, std::string_view name) {
    const JsonValue* v = obj.kind() == JsonKind::Object ? obj.find(name) : nullptr;
    return v && v->kind() == JsonKind::Bool && v->bool_value();
}

}  // namespace kroa
