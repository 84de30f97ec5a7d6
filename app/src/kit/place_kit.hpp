// Making a place at Cloudflare (tunnel "kroa-<slug>", its ingress to the web page, the CNAME
// record of "<slug>.<domain>", the tunnel's token), its web account and its kit file with the
// register line; and the check of the administrator's token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "cloudflare_api/cf_client.hpp"
#include "store/json_forms.hpp"

namespace kroa {

// Where the tunnel sends the place's host: the web page server on that PC.
inline constexpr std::string_view kPlaceService = "http://127.0.0.1:47895";
// The domain Cloudflare publishes for CNAME targets of named tunnels.
inline constexpr std::string_view kTunnelCnameDomain = "cfargotunnel.com";

// Lower case, Romanian and a few other marked letters folded to ASCII, every other run of
// characters one "-", at most 40 characters, no "-" at either end; may be empty.
std::string place_slug(std::string_view name);

// 12 characters of "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", one per byte
// of the system's secure generator (byte mod 56); "kit|generator aleator" when it fails.
Result<std::string> cod_aleator();
// The same mapping of given bytes.
std::string code_from_bytes(const unsigned char* bytes, std::size_t n);

// The domain setting trimmed, without dots at either end, in lower case.
std::string normalize_domain(std::string_view domain);

// A place name longer than 40 characters or holding a control character.
inline constexpr const char* kBadPlaceName =
    "nume_loc|numele locului are cel mult 40 de caractere, fara caractere de control";

struct PlaceRequest {
    std::string token;   // the administrator's API token
    std::string domain;  // the domain setting as stored
    std::string name;    // the place's name as typed
    std::string folder;  // the kits folder
    CfApi api;
};

// The whole making, strictly in order; whatever a failed run created stays for the next run,
// which finds and reuses it. Errors: "kit|numele locului", kBadPlaceName, "kit|domeniul"
// (also for a host over 200 bytes), the "cf|" texts, "cf|tunel fara id", "cf|token lipsa"
// (also for a token no kit reader takes), "cf|inregistrarea DNS <host> nu e a Kroa",
// "cf|id ciudat in raspuns", and the system's texts of the folder, the kit file and the
// register.
Result<KitMade> create_place_kit(const PlaceRequest& request, const Clock& clock);

// "<domain> · <count of tunnels whose name begins with kroa>" for the stored token and domain.
Result<std::string> check_cf_account(const std::string& token, const std::string& domain, const CfApi& api);

}  // namespace kroa
