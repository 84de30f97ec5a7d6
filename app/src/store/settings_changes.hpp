// The page's settings changes. Each cleans its arguments by fixed rules (values are clamped
// or replaced, texts cleaned, never refused), changes one group of fields under the store
// lock, releases it and saves setari.json. A failed save answers "salvare|<system text>";
// the change stays in memory either way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "store/json_forms.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace kroa {

Status set_auto_accept(Store& store, bool on);
Status set_auto_update(Store& store, bool on);
// "ro", "en" or "de" exactly; anything else is "auto".
Status set_language(Store& store, std::string_view limba);
Status set_camera(Store& store, bool on, std::string_view nume);
// prag is clamped to 20..99.
Status set_pc_microphone(Store& store, bool on, std::string_view nume, uint32_t prag);
// sens "mica", "medie" or "mare" exactly, else "medie"; zile at most 3650.
Status set_guard(Store& store, bool on, std::string_view sens, uint32_t zile);
// A negative instant is 0 (no pause); INT64_MAX is a pause without end.
Status set_pause(Store& store, int64_t until);
// The folder as given (the command has trimmed and created it).
Status set_inbox(Store& store, std::string_view path);
// Trimmed, control characters removed, first 40 characters; may end empty.
Status set_place_name(Store& store, std::string_view nume);
// Stores the result of normalize_schedule; its error text ("ora", "zile", "gol") comes back
// unchanged and nothing is stored.
Status set_schedule(Store& store, const Result<Program>& normalized);
// An absent token keeps the stored one; a present one (even empty) replaces it: its last
// word, only A-Z a-z 0-9 and "+/=_-", at most 1000. A token that cannot be protected is not
// taken: the stored one stays as it was, the rest is saved, and the answer is
// "token_nesalvat|<system text>" (for the Cloudflare token and a kit's token too). The name keeps A-Z a-z 0-9 and "-_.",
// at most 60; the address loses leading "https://" and trailing "/".
Status set_tunnel(Store& store, bool on, std::string_view nume, std::string_view adresa,
                  std::optional<std::string_view> token);
// An absent token keeps the stored one; a present one is trimmed to printable ASCII without
// blanks, at most 200. The domain is stripped of blanks and dots at both ends and
// lower-cased; empty gives the build's default domain.
Status set_cloudflare_account(Store& store, std::optional<std::string_view> token,
                              std::string_view domeniu);
// An accepted kit: place, tunnel on with the kit's address and token, and each kit account
// added, or its password hash replaced when an account of the same name exists.
Status apply_kit_settings(Store& store, const Kit& kit);

// Trimmed, every control character removed, then cut to the first `limit` characters.
std::string clean_short_text(std::string_view text, std::size_t limit);

}  // namespace kroa
