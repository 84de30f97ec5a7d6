// The Cloudflare API v4 client of the place commands: one per command run, every request with
// the administrator's token as a Bearer header and the user agent "Kroa/<version>", each answer
// unwrapped from Cloudflare's envelope. Every failure is a "cf|" text; the token never is part
// of one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kroa {

// Where the API is reached.
struct CfApi {
    std::string base_url;  // https, without a trailing "/", e.g. "https://api.cloudflare.com/client/v4"
    std::string ca_file;   // tests only: trusted roots of their own instead of the system's
};

// The build's address (KROA_CF_API), with the system's trusted roots.
CfApi build_cf_api();

struct CfClient {
    std::string token;  // trimmed
    CfApi api;
};

// The token trimmed. A token that holds anything but printable ASCII cannot be a header
// value: "cf|cheia API are caractere nepermise".
Result<CfClient> cf_http_client(std::string_view token, CfApi api);

// One request: method GET, POST or PUT; path begins with "/". The body is sent compact with
// its keys in byte order. Gives the envelope's result (null when absent), or
// "cf|<client text>", "cf|<status>: <why the body is not JSON>", "cf|<status>: <messages>".
Result<JsonValue> cloudflare_request(const CfClient& client, std::string_view method, const std::string& path,
                                     const std::optional<ValueJson>& body);

// What of the API's own words reaches the user: each message is cut to kCfMessageChars
// characters and each code to kCfCodeChars, control characters are dropped, and the whole
// list is cut to kCfErrorListChars.
inline constexpr std::size_t kCfMessageChars = 300;
inline constexpr std::size_t kCfCodeChars = 40;
inline constexpr std::size_t kCfErrorListChars = 1000;

// An answer body read as the envelope: its result when success is the JSON value true.
Result<JsonValue> read_cf_answer(long status, std::string_view body);

// "<message> (<code as compact JSON>)" per element of the envelope's errors.
std::vector<std::string> collect_api_errors(const JsonValue& errors);

struct CfZone {
    std::string zone_id;
    std::string account_id;
};

// The first zone named domain and its account's id (either empty when the answer has none as
// text), or "cf|domeniul <domain> nu e in contul acestui token".
Result<CfZone> cloudflare_zone_lookup(const CfClient& client, const std::string& domain);

// The text field `key` of an object, else empty.
std::string json_text_field(const JsonValue& v, std::string_view key);

}  // namespace kroa
