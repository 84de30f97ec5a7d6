#include "store/settings_changes.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "store/web_accounts.hpp"

namespace kroa {

namespace {

// Keeps the characters of `text` that `keep` accepts, at most `limit` of them.
template <class Keep>
std::string keep_chars(std::string_view text, std::size_t limit, Keep keep) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < text.size() && kept < limit;) {
        const std::size_t start = pos;
        const char32_t c = next_char(text, pos);
        if (!keep(c)) continue;
        out.append(text.substr(start, pos - start));
        ++kept;
    }
    return out;
}

bool ascii_alnum(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool in(char32_t c, std::string_view set) { return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos; }

// The last of the non-empty pieces between white-space characters.
std::string_view last_word(std::string_view text) {
    std::string_view last;
    std::size_t word_start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        if (is_white_space(next_char(text, pos))) {
            if (start > word_start) last = text.substr(word_start, start - word_start);
            word_start = pos;
        }
    }
    if (text.size() > word_start) last = text.substr(word_start);
    return last;
}

std::string clean_tunnel_token(std::string_view token) {
    return keep_chars(last_word(token), 1000, [](char32_t c) { return ascii_alnum(c) || in(c, "+/=_-"); });
}

std::string clean_tunnel_name(std::string_view nume) {
    return keep_chars(trim_ws(nume), 60, [](char32_t c) { return ascii_alnum(c) || in(c, "-_."); });
}

std::string clean_tunnel_address(std::string_view adresa) {
    std::string a = trim_ws(adresa);
    std::string_view v = a;
    while (v.substr(0, 8) == "https://") v.remove_prefix(8);
    while (!v.empty() && v.back() == '/') v.remove_suffix(1);
    return std::string(v);
}

std::string clean_cf_token(std::string_view token) {
    return keep_chars(trim_ws(token), 200, [](char32_t c) { return c >= 0x21 && c <= 0x7E; });
}

// Blanks and dots are stripped from both ends until neither is left, so a domain of dots
// and blanks only falls back to the default.
std::string clean_cf_domain(std::string_view domeniu) {
    std::string d = trim_ws(domeniu);
    for (;;) {
        std::string_view v = d;
        while (!v.empty() && v.front() == '.') v.remove_prefix(1);
        while (!v.empty() && v.back() == '.') v.remove_suffix(1);
        std::string next = trim_ws(v);
        if (next == d) break;
        d = std::move(next);
    }
    d = to_lower(d);
    return d.empty() ? default_cf_domain() : d;
}

}  // namespace

std::string clean_short_text(std::string_view text, std::size_t limit) {
    return keep_chars(trim_ws(text), limit, [](char32_t c) { return !is_control(c); });
}

Status set_auto_accept(Store& store, bool on) {
    return change_settings(store, [&](Settings& s) { s.accepta_automat = on; });
}

Status set_auto_update(Store& store, bool on) {
    return change_settings(store, [&](Settings& s) { s.actualizari_auto = on; });
}

Status set_language(Store& store, std::string_view limba) {
    const bool known = limba == "ro" || limba == "en" || limba == "de";
    return change_settings(store, [&](Settings& s) { s.limba = known ? std::string(limba) : "auto"; });
}

Status set_camera(Store& store, bool on, std::string_view nume) {
    return change_settings(store, [&](Settings& s) {
        s.camera = on;
        s.camera_nume = nume;
    });
}

Status set_pc_microphone(Store& store, bool on, std::string_view nume, uint32_t prag) {
    return change_settings(store, [&](Settings& s) {
        s.pc_microfon = on;
        s.pc_microfon_nume = nume;
        s.pc_prag = std::clamp<uint32_t>(prag, 20, 99);
    });
}

Status set_guard(Store& store, bool on, std::string_view sens, uint32_t zile) {
    const bool known = sens == "mica" || sens == "medie" || sens == "mare";
    return change_settings(store, [&](Settings& s) {
        s.paza_camera = on;
        s.paza_sens = known ? std::string(sens) : "medie";
        s.clip_zile = std::min<uint32_t>(zile, 3650);
    });
}

Status set_pause(Store& store, int64_t until) {
    return change_settings(store, [&](Settings& s) { s.pauza_pana = until > 0 ? until : 0; });
}

Status set_inbox(Store& store, std::string_view path) {
    return change_settings(store, [&](Settings& s) { s.inbox = path; });
}

Status set_place_name(Store& store, std::string_view nume) {
    std::string clean = clean_short_text(nume, 40);
    return change_settings(store, [&](Settings& s) { s.loc_nume = std::move(clean); });
}

Status set_schedule(Store& store, const Result<Program>& normalized) {
    if (!normalized) return err(normalized.error());
    return change_settings(store, [&](Settings& s) { s.program = *normalized; });
}

namespace {

// A token given anew and what protecting it gave; absent when none was given.
using NewToken = std::optional<Result<TokenInFile>>;

NewToken seal_token(Store& store, std::optional<std::string> clean) {
    if (!clean) return std::nullopt;
    return seal_new_token(store.secrets(), std::move(*clean));
}

// Under the store lock: a protected new token replaces the setting and what the file holds;
// one that could not be protected leaves both as they were.
void take_token(NewToken& token, std::string& setting, TokenInFile& file) {
    if (!token || !token->ok()) return;
    setting = (*token)->plain;
    file = std::move(**token);
}

// The save's outcome, unless the new token was not kept: that is what the user must hear.
Status token_outcome(const NewToken& token, Status saved) {
    if (token && !token->ok()) return err(token->error());
    return saved;
}

}  // namespace

Status set_tunnel(Store& store, bool on, std::string_view nume, std::string_view adresa,
                  std::optional<std::string_view> token) {
    NewToken sealed = seal_token(store, token ? std::optional(clean_tunnel_token(*token)) : std::nullopt);
    std::string clean_name = clean_tunnel_name(nume);
    std::string clean_address = clean_tunnel_address(adresa);
    Status saved = change_settings(store, [&](StoreState& st) {
        Settings& s = st.settings;
        take_token(sealed, s.tunel_token, st.tunel_token_file);
        s.tunel = on;
        s.tunel_nume = std::move(clean_name);
        s.tunel_adresa = std::move(clean_address);
    });
    return token_outcome(sealed, std::move(saved));
}

Status set_cloudflare_account(Store& store, std::optional<std::string_view> token, std::string_view domeniu) {
    NewToken sealed = seal_token(store, token ? std::optional(clean_cf_token(*token)) : std::nullopt);
    std::string clean_domain = clean_cf_domain(domeniu);
    Status saved = change_settings(store, [&](StoreState& st) {
        take_token(sealed, st.settings.cf_token, st.cf_token_file);
        st.settings.cf_domeniu = std::move(clean_domain);
    });
    return token_outcome(sealed, std::move(saved));
}

Status apply_kit_settings(Store& store, const Kit& kit) {
    NewToken sealed = seal_token(store, kit.tunel_token);
    Status saved = change_settings(store, [&](StoreState& st) {
        Settings& s = st.settings;
        s.loc_nume = collect_limited_chars(trim_ws(kit.loc), 40);
        s.tunel = true;
        s.tunel_nume.clear();
        s.tunel_adresa = kit.adresa;
        take_token(sealed, s.tunel_token, st.tunel_token_file);
        for (const KitCont& c : kit.conturi) {
            std::string name = collect_limited_chars(trim_ws(c.utilizator), kAccountNameLimit);
            if (WebAccount* found = find_web_account(s.web_conturi, name))
                found->parola = c.parola;
            else
                s.web_conturi.push_back(WebAccount{std::move(name), c.parola, std::nullopt});
        }
    });
    return token_outcome(sealed, std::move(saved));
}

}  // namespace kroa
