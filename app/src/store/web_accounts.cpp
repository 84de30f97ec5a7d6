#include "store/web_accounts.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "store/names.hpp"
#include "store/password.hpp"
#include "store/settings_changes.hpp"

namespace kroa {

namespace {

std::vector<std::string> clean_sources(const std::vector<std::string>& surse) {
    std::vector<std::string> out;
    for (const std::string& entry : surse) {
        std::string s = collect_limited_chars(trim_ws(entry), 80);
        if (s.empty()) continue;
        if (std::any_of(out.begin(), out.end(), [&](const std::string& o) { return same_source(o, s); })) continue;
        out.push_back(std::move(s));
    }
    return out;
}

// A well-formed hash of nothing anyone types, checked for names without an account so that
// the answer's timing does not tell which names exist.
constexpr std::string_view kDummyHash =
    "pbkdf2-sha256$150000$00000000000000000000000000000000$"
    "0000000000000000000000000000000000000000000000000000000000000000";

}  // namespace

bool same_name(std::string_view a, std::string_view b) { return to_lower(trim_ws(a)) == to_lower(trim_ws(b)); }

WebAccount* find_web_account(std::vector<WebAccount>& accounts, std::string_view name) {
    auto it = std::find_if(accounts.begin(), accounts.end(),
                           [&](const WebAccount& a) { return same_name(a.utilizator, name); });
    return it == accounts.end() ? nullptr : &*it;
}

Result<std::string> save_web_account(Store& store, std::string_view utilizator, std::string_view parola) {
    const std::string name = clean_short_text(utilizator, kAccountNameLimit + 1);
    if (name.empty()) return err("nume");
    if (char_count(name) > kAccountNameLimit) return err("nume_lung");
    if (!parola.empty() && char_count(parola) <= 7) return err("parola_scurta");
    // PBKDF2 takes about 100 ms: done before the lock, which only ever guards a quick copy.
    const std::string hash = parola.empty() ? std::string() : hash_password(parola);
    std::string stored_name;
    {
        auto l = store.state.lock();
        auto& accounts = l->settings.web_conturi;
        if (WebAccount* found = find_web_account(accounts, name)) {
            if (!hash.empty()) found->parola = hash;
            stored_name = found->utilizator;
        } else {
            if (hash.empty()) return err("parola_lipsa");
            accounts.push_back(WebAccount{name, hash, std::nullopt});
            stored_name = name;
        }
    }
    if (Status saved = save_settings(store); !saved) return err(saved.error());
    return stored_name;
}

Status set_account_sources(Store& store, std::string_view utilizator,
                           const std::optional<std::vector<std::string>>& surse) {
    std::optional<std::vector<std::string>> clean;
    if (surse) clean = clean_sources(*surse);
    return change_settings(store, [&](Settings& s) {
        if (WebAccount* found = find_web_account(s.web_conturi, utilizator)) found->surse = std::move(clean);
    });
}

Status remove_web_account(Store& store, std::string_view utilizator) {
    return change_settings(store, [&](Settings& s) {
        std::erase_if(s.web_conturi, [&](const WebAccount& a) { return same_name(a.utilizator, utilizator); });
    });
}

std::vector<std::string> web_accounts(Store& store) {
    auto l = store.state.lock();
    std::vector<std::string> names;
    names.reserve(l->settings.web_conturi.size());
    for (const WebAccount& a : l->settings.web_conturi) names.push_back(a.utilizator);
    return names;
}

std::vector<WebAccountView> web_accounts_view(Store& store) {
    auto l = store.state.lock();
    std::vector<WebAccountView> views;
    views.reserve(l->settings.web_conturi.size());
    for (const WebAccount& a : l->settings.web_conturi) views.push_back(account_view(a));
    return views;
}

bool web_account_exists(Store& store, std::string_view utilizator) {
    auto l = store.state.lock();
    return find_web_account(l->settings.web_conturi, utilizator) != nullptr;
}

std::optional<std::vector<std::string>> web_account_sources(Store& store, std::string_view utilizator) {
    auto l = store.state.lock();
    const WebAccount* a = find_web_account(l->settings.web_conturi, utilizator);
    if (!a) return std::vector<std::string>();
    return a->surse;
}

std::optional<std::string> check_web_login(Store& store, std::string_view utilizator, std::string_view parola) {
    Settings s = settings_snapshot(store);
    const WebAccount* a = find_web_account(s.web_conturi, clean_short_text(utilizator, kAccountNameLimit));
    if (!a) {
        (void)verify_password(kDummyHash, parola);
        return std::nullopt;
    }
    if (!verify_password(a->parola, parola)) return std::nullopt;
    return a->utilizator;
}

}  // namespace kroa
