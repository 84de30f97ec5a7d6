#include "kit/place_kit.hpp"

#include <openssl/rand.h>

#include <ctime>

#include "base/file_read.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "kit/kit_file.hpp"
#include "kit/places.hpp"
#include "platform/paths.hpp"
#include "store/password.hpp"

namespace kroa {

namespace {

constexpr std::size_t kSlugMax = 40;
constexpr std::size_t kCodeLength = 12;
constexpr std::string_view kCodeAlphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Cloudflare's ids are 32 hex digits, tunnel ids UUIDs; anything else must not reach a path.
constexpr std::size_t kMaxIdLength = 64;

char fold(char32_t c) {
    switch (c) {
        case U'ß': case U'ş': case U'ș': return 's';
        case U'à': case U'á': case U'â': case U'ä': case U'ă': return 'a';
        case U'è': case U'é': case U'ë': return 'e';
        case U'í': case U'î': return 'i';
        case U'ó': case U'ö': return 'o';
        case U'ú': case U'ü': return 'u';
        case U'ţ': case U'ț': return 't';
        default: break;
    }
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
    return '\0';
}

void drop_trailing_dashes(std::string& s) {
    while (!s.empty() && s.back() == '-') s.pop_back();
}

// Empty, or hex digits and "-" only, at most 64.
bool plain_id(std::string_view id) {
    if (id.size() > kMaxIdLength) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
    return true;
}

const char* const kOddId = "cf|id ciudat in raspuns";

std::string local_minute(const Clock& clock) {
    std::tm t = clock.local(clock.now_ms());
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &t);
    return buf;
}

bool first_item(const JsonValue& v) { return v.kind() == JsonKind::Array && !v.items().empty(); }

}  // namespace

std::string place_slug(std::string_view name) {
    const std::string lower = to_lower(trim_ws(name));
    std::string slug;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        char c = fold(next_char(lower, pos));
        if (c != '\0')
            slug.push_back(c);
        else if (!slug.empty() && slug.back() != '-')
            slug.push_back('-');
    }
    drop_trailing_dashes(slug);
    if (slug.size() > kSlugMax) slug.resize(kSlugMax);
    drop_trailing_dashes(slug);
    return slug;
}

std::string code_from_bytes(const unsigned char* bytes, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(kCodeAlphabet[bytes[i] % kCodeAlphabet.size()]);
    return out;
}

Result<std::string> cod_aleator() {
    unsigned char bytes[kCodeLength];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return err("kit|generator aleator");
    return code_from_bytes(bytes, sizeof bytes);
}

std::string normalize_domain(std::string_view domain) {
    std::string d = trim_ws(domain);
    std::size_t a = d.find_first_not_of('.');
    if (a == std::string::npos) return "";
    std::size_t b = d.find_last_not_of('.');
    return to_lower(std::string_view(d).substr(a, b - a + 1));
}

Result<KitMade> create_place_kit(const PlaceRequest& request, const Clock& clock) {
    const std::string slug = place_slug(request.name);
    if (slug.empty()) return err("kit|numele locului");
    // The kit carries the name trimmed; a name no kit reader takes is refused before anything
    // is made at Cloudflare or on disk.
    if (!valid_place_name(trim_ws(request.name))) return err(kBadPlaceName);
    const std::string domain = normalize_domain(request.domain);
    const std::string host = slug + "." + domain;
    if (!is_valid_host(domain) || !is_valid_host(host)) return err("kit|domeniul");
    Result<CfClient> client = cf_http_client(request.token, request.api);
    if (!client) return err(client.error());
    Result<CfZone> zone = cloudflare_zone_lookup(*client, domain);
    if (!zone) return err(zone.error());
    if (!plain_id(zone->zone_id) || !plain_id(zone->account_id)) return err(kOddId);

    const std::string tunnel_name = "kroa-" + slug;
    const std::string account = "/accounts/" + zone->account_id;

    Result<JsonValue> found =
        cloudflare_request(*client, "GET", account + "/cfd_tunnel?is_deleted=false&name=" + tunnel_name, std::nullopt);
    if (!found) return err(found.error());
    std::string tunnel_id;
    if (first_item(*found)) {
        tunnel_id = json_text_field(found->items().front(), "id");
    } else {
        Result<JsonValue> made = cloudflare_request(*client, "POST", account + "/cfd_tunnel",
                                                    ValueJson{{"config_src", "cloudflare"}, {"name", tunnel_name}});
        if (!made) return err(made.error());
        tunnel_id = json_text_field(*made, "id");
    }
    if (tunnel_id.empty()) return err("cf|tunel fara id");
    if (!plain_id(tunnel_id)) return err(kOddId);
    const std::string tunnel = account + "/cfd_tunnel/" + tunnel_id;

    ValueJson ingress = {{"config",
                          {{"ingress", ValueJson::array({ValueJson{{"hostname", host}, {"service", kPlaceService}},
                                                         ValueJson{{"service", "http_status:404"}}})}}}};
    if (Result<JsonValue> put = cloudflare_request(*client, "PUT", tunnel + "/configurations", ingress); !put)
        return err(put.error());

    const std::string zone_path = "/zones/" + zone->zone_id + "/dns_records";
    Result<JsonValue> records = cloudflare_request(*client, "GET", zone_path + "?name=" + host, std::nullopt);
    if (!records) return err(records.error());
    const std::string target = tunnel_id + "." + std::string(kTunnelCnameDomain);
    ValueJson record = {{"comment", "Kroa " + request.name},
                        {"content", target},
                        {"name", host},
                        {"proxied", true},
                        {"type", "CNAME"}};
    std::string record_id = first_item(*records) ? json_text_field(records->items().front(), "id") : "";
    Result<JsonValue> written = JsonValue::null();
    if (!record_id.empty()) {
        // Only a record Kroa made for this host is replaced: someone's mail or site stays.
        const JsonValue& old = records->items().front();
        if (!json_text_field(old, "comment").starts_with("Kroa ") && json_text_field(old, "content") != target)
            return err("cf|inregistrarea DNS " + host + " exista deja si nu e facuta de Kroa");
        if (!plain_id(record_id)) return err(kOddId);
        written = cloudflare_request(*client, "PUT", zone_path + "/" + record_id, record);
    } else {
        written = cloudflare_request(*client, "POST", zone_path, record);
    }
    if (!written) return err(written.error());

    Result<JsonValue> token = cloudflare_request(*client, "GET", tunnel + "/token", std::nullopt);
    if (!token) return err(token.error());
    // A token the kit reader would refuse is as good as none.
    if (token->kind() != JsonKind::String || !valid_kit_token(token->string_value())) return err("cf|token lipsa");

    Result<std::string> password = cod_aleator();
    if (!password) return err(password.error());
    Kit kit;
    kit.kroakit = 1;
    kit.loc = trim_ws(request.name);
    kit.adresa = host;
    kit.tunel_token = token->string_value();
    kit.conturi = {KitCont{slug, hash_password(*password)}};
    kit.creat = local_minute(clock);

    if (int e = create_private_folders(request.folder)) return err(os_error_text(e));
    const std::string file = join_path(request.folder, kit_file_name(request.name));
    if (Status w = write_kit_file(file, kit); !w) return err(w.error());
    if (Status r = append_places_register(request.folder, PlaceRow{kit.creat, kit.loc, host}); !r) return err(r.error());
    return KitMade{file, host, slug, *password};
}

Result<std::string> check_cf_account(const std::string& token, const std::string& domain, const CfApi& api) {
    // The stored domain goes into an address: only a plain host name does.
    if (!is_valid_host(domain)) return err("kit|domeniul");
    Result<CfClient> client = cf_http_client(token, api);
    if (!client) return err(client.error());
    Result<CfZone> zone = cloudflare_zone_lookup(*client, domain);
    if (!zone) return err(zone.error());
    if (!plain_id(zone->account_id)) return err(kOddId);
    Result<JsonValue> tunnels = cloudflare_request(
        *client, "GET", "/accounts/" + zone->account_id + "/cfd_tunnel?is_deleted=false&per_page=50", std::nullopt);
    if (!tunnels) return err(tunnels.error());
    std::size_t count = 0;
    if (tunnels->kind() == JsonKind::Array)
        for (const JsonValue& t : tunnels->items())
            if (json_text_field(t, "name").starts_with("kroa")) ++count;
    return domain + " \u00b7 " + std::to_string(count);
}

}  // namespace kroa
