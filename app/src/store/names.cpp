#include "store/names.hpp"

#include <array>

#include "base/text.hpp"

namespace kroa {

namespace {

bool is_reserved_char(char32_t c) {
    switch (c) {
        case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?':
        case U'\\': case U'|':
            return true;
        default:
            return is_control(c);
    }
}

std::string strip_trailing_dots(std::string s) {
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Names that Windows reserves for devices, compared case-insensitively on the part before the
// first dot. No non-ASCII character upper-cases to a string of these letters, so an ASCII
// comparison is the same as a Unicode one here.
bool is_device_name(std::string_view name) {
    const std::string_view base = name.substr(0, name.find('.'));
    std::string up(base);
    for (char& ch : up)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    static constexpr std::array<std::string_view, 4> kFixed = {"CON", "PRN", "AUX", "NUL"};
    for (auto d : kFixed)
        if (up == d) return true;
    if (up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")))
        return up[3] >= '1' && up[3] <= '9';
    return false;
}

// Longer than the limit: keep an extension of at most 10 bytes (dot included) and cut the stem.
std::string cut_keeping_extension(const std::string& s, std::size_t limit) {
    std::string_view stem = s;
    std::string_view ext;
    const std::size_t dot = s.rfind('.');
    if (dot != std::string::npos && s.size() - dot <= 10) {
        stem = std::string_view(s).substr(0, dot);
        ext = std::string_view(s).substr(dot);
    }
    const std::size_t ext_chars = char_count(ext);
    const std::size_t keep = limit > ext_chars ? limit - ext_chars : 0;
    std::string out = collect_limited_chars(stem, keep);
    out.append(ext);
    return out;
}

std::string source_key(std::string_view s) {
    std::string t = trim_ws(s);
    for (char& ch : t)
        if (ch == '_') ch = ' ';
    return to_lower(t);
}

}  // namespace

std::string safe_name(std::string_view text, std::size_t limit_chars) {
    std::string mapped;
    mapped.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        const char32_t c = next_char(text, pos);
        if (is_reserved_char(c))
            mapped.push_back('_');
        else
            mapped.append(text.substr(at, pos - at));
    }

    std::string s = trim_ws(strip_trailing_dots(trim_ws(mapped)));
    // The trim after the dots can leave only dots (" .. " gives ".."): never a name of its own.
    if (s.find_first_not_of('.') == std::string::npos) s.clear();
    if (char_count(s) > limit_chars) s = cut_keeping_extension(s, limit_chars);
    if (s.empty()) s = "fisier";
    if (is_device_name(s)) s.insert(0, "_");
    return s;
}

bool same_source(std::string_view a, std::string_view b) { return source_key(a) == source_key(b); }

}  // namespace kroa
