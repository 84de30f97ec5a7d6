// The accounts of the internet page, kept in the settings. Account names match when they
// are equal once trimmed and lower-cased (same_name); the first match in list order counts.
// Only password hash texts are stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace kroa {

// Account names are stored trimmed, without control characters, and at most this long.
inline constexpr std::size_t kAccountNameLimit = 40;

bool same_name(std::string_view a, std::string_view b);
// The first account of that name in list order, or null.
WebAccount* find_web_account(std::vector<WebAccount>& accounts, std::string_view name);

// Adds an account or, for an existing name, replaces its password (an empty password leaves
// it as it is). Answers the name as stored, or "nume" (nothing left of the name),
// "nume_lung" (more than kAccountNameLimit characters once cleaned: never cut without a
// word), "parola_scurta" (1 to 7 characters), "parola_lipsa" (a new name without a password), or
// "salvare|<system text>" when the change is made but the file could not be written.
Result<std::string> save_web_account(Store& store, std::string_view utilizator, std::string_view parola);

// The sources the first account of that name may see: absent = all; entries trimmed, cut to
// 80 characters, empty ones and repeats (by same_source) dropped. No such account: nothing
// changes. Saves in both cases.
Status set_account_sources(Store& store, std::string_view utilizator,
                           const std::optional<std::vector<std::string>>& surse);

// Removes every account of that name; saves even when none matched.
Status remove_web_account(Store& store, std::string_view utilizator);

std::vector<std::string> web_accounts(Store& store);
std::vector<WebAccountView> web_accounts_view(Store& store);
bool web_account_exists(Store& store, std::string_view utilizator);
// Absent = every source; a name without an account may see nothing (an empty list).
std::optional<std::vector<std::string>> web_account_sources(Store& store, std::string_view utilizator);

// The account's stored name when the password is right; the typed name is cleaned as a
// stored name is (trimmed, control characters dropped, cut to the limit). Works on a copy of the settings, so
// PBKDF2 runs without the store lock; an unknown name costs the same time as a known one.
std::optional<std::string> check_web_login(Store& store, std::string_view utilizator, std::string_view parola);

}  // namespace kroa
