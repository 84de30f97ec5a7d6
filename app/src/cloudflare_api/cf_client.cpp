#include "cloudflare_api/cf_client.hpp"


#include "base/text.hpp"
#include "platform/http_client.hpp"
#include "store/settings_changes.hpp"

#ifndef KROA_CF_API
#define KROA_CF_API "https://api.cloudflare.com/client/v4"
#endif

namespace kroa {

namespace {

constexpr const char* kUserAgent = "Kroa/" KROA_VERSION;
// Answers are small JSON documents; a list of 50 tunnels with their connections stays far below.
constexpr std::size_t kMaxAnswerBytes = 4u << 20;
constexpr int64_t kConnectTimeoutMs = 30'000;
constexpr int64_t kTotalTimeoutMs = 120'000;

bool header_safe(std::string_view token) {
    for (char c : token)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

ValueJson to_value_json(const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::Null: return nullptr;
        case JsonKind::Bool: return v.bool_value();
        case JsonKind::Int: return v.is_negative() ? ValueJson(v.int_value()) : ValueJson(v.uint_value());
        case JsonKind::Float: return v.float_value();
        case JsonKind::String: return v.string_value();
        case JsonKind::Array: {
            ValueJson a = ValueJson::array();
            for (const JsonValue& i : v.items()) a.push_back(to_value_json(i));
            return a;
        }
        case JsonKind::Object: {
            ValueJson o = ValueJson::object();
            // The last of duplicate names wins, as in most readers.
            for (const JsonMember& m : v.members()) o[m.first] = to_value_json(m.second);
            return o;
        }
    }
    return nullptr;
}

}  // namespace

CfApi build_cf_api() { return CfApi{KROA_CF_API, ""}; }

Result<CfClient> cf_http_client(std::string_view token, CfApi api) {
    std::string trimmed = trim_ws(token);
    if (!header_safe(trimmed)) return err("cf|cheia API are caractere nepermise");
    return CfClient{std::move(trimmed), std::move(api)};
}

std::string json_text_field(const JsonValue& v, std::string_view key) {
    if (v.kind() != JsonKind::Object) return "";
    const JsonValue* f = v.find(key);
    return f != nullptr && f->kind() == JsonKind::String ? f->string_value() : "";
}

std::vector<std::string> collect_api_errors(const JsonValue& errors) {
    std::vector<std::string> out;
    if (errors.kind() != JsonKind::Array) return out;
    std::size_t chars = 0;
    for (const JsonValue& e : errors.items()) {
        // The answer's words go to the page: no escapes or line breaks, nothing endless.
        std::string item = clean_short_text(json_text_field(e, "message"), kCfMessageChars);
        const JsonValue* code = e.kind() == JsonKind::Object ? e.find("code") : nullptr;
        item += " (";
        item += collect_limited_chars(code != nullptr ? dump_compact(to_value_json(*code)) : "null", kCfCodeChars);
        item += ')';
        chars += (out.empty() ? 0 : 2) + char_count(item);  // "; " between items
        out.push_back(std::move(item));
        // Items past the list's cut would be dropped anyway.
        if (chars > kCfErrorListChars) break;
    }
    return out;
}

Result<JsonValue> read_cf_answer(long status, std::string_view body) {
    Result<JsonValue> parsed = parse_json_strict(body);
    // The reader quotes what it read of a body that is not JSON.
    if (!parsed) return err("cf|" + http_status_text(status) + ": " + clean_short_text(parsed.error(), kCfMessageChars));
    const JsonValue& v = *parsed;
    const JsonValue* success = v.kind() == JsonKind::Object ? v.find("success") : nullptr;
    if (success != nullptr && success->kind() == JsonKind::Bool && success->bool_value()) {
        const JsonValue* result = v.find("result");
        return result != nullptr ? *result : JsonValue::null();
    }
    const JsonValue* errors = v.kind() == JsonKind::Object ? v.find("errors") : nullptr;
    std::string list;
    for (const std::string& e : collect_api_errors(errors != nullptr ? *errors : JsonValue::null())) {
        if (!list.empty()) list += "; ";
        list += e;
    }
    return err("cf|" + http_status_text(status) + ": " + collect_limited_chars(list, kCfErrorListChars));
}

Result<JsonValue> cloudflare_request(const CfClient& client, std::string_view method, const std::string& path,
                                     const std::optional<ValueJson>& body) {
    HttpsRequest request;
    request.method = std::string(method);
    request.url = client.api.base_url + path;
    request.user_agent = kUserAgent;
    request.ca_file = client.api.ca_file;
    request.max_bytes = kMaxAnswerBytes;
    request.connect_timeout_ms = kConnectTimeoutMs;
    request.total_timeout_ms = kTotalTimeoutMs;
    // A redirect would carry the token elsewhere; the API never sends one.
    request.follow_redirects = false;
    request.headers.push_back("Authorization: Bearer " + client.token);
    if (body) {
        request.headers.emplace_back("Content-Type: application/json");
        request.body = dump_compact(*body);
    }
    Result<HttpAnswer> answer = http_send(request);
    if (!answer) return err("cf|" + answer.error());
    return read_cf_answer(answer->status, answer->body);
}

Result<CfZone> cloudflare_zone_lookup(const CfClient& client, const std::string& domain) {
    Result<JsonValue> zones = cloudflare_request(client, "GET", "/zones?name=" + domain, std::nullopt);
    if (!zones) return err(zones.error());
    if (zones->kind() != JsonKind::Array || zones->items().empty())
        return err("cf|domeniul " + domain + " nu e in contul acestui token");
    const JsonValue& zone = zones->items().front();
    CfZone out;
    out.zone_id = json_text_field(zone, "id");
    if (zone.kind() == JsonKind::Object)
        if (const JsonValue* account = zone.find("account")) out.account_id = json_text_field(*account, "id");
    return out;
}

}  // namespace kroa
