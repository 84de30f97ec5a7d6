#include "store/clip_name.hpp"

#include "base/decimal.hpp"

namespace kroa {

namespace {

// Splits at every sep; gives false when the count of pieces is not n.
template <size_t N>
bool split_exact(std::string_view s, char sep, std::string_view (&out)[N]) {
    size_t i = 0;
    while (true) {
        auto at = s.find(sep);
        if (i == N) return false;
        out[i++] = s.substr(0, at);
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return i == N;
}

}  // namespace

std::optional<ClipName> parse_clip_name(std::string_view name) {
    constexpr std::string_view ext = ".mp4";
    if (name.size() < ext.size() || name.substr(name.size() - ext.size()) != ext) return std::nullopt;
    std::string_view stem = name.substr(0, name.size() - ext.size());
    if (!stem.empty() && stem.back() == ')') {
        auto open = stem.rfind(" (");
        if (open != std::string_view::npos) stem = stem.substr(0, open);
    }

    std::string_view parts[4];
    if (!split_exact(stem, '_', parts)) return std::nullopt;
    if (parts[1] != "Camera") return std::nullopt;
    if (parts[2].empty() || parts[2].back() != 's') return std::nullopt;
    auto durata = parse_u32(parts[2].substr(0, parts[2].size() - 1));
    if (!durata) return std::nullopt;
    if (parts[3].empty() || parts[3].front() != 'm') return std::nullopt;
    auto miscare = parse_u32(parts[3].substr(1));
    if (!miscare) return std::nullopt;

    std::string_view clock[3];
    if (!split_exact(parts[0], '-', clock)) return std::nullopt;
    auto h = parse_u32(clock[0]), m = parse_u32(clock[1]), s = parse_u32(clock[2]);
    if (!h || !m || !s || *h >= 24 || *m >= 60 || *s >= 60) return std::nullopt;

    ClipName c;
    c.ora = time_of_day_text(*h, *m, *s);
    c.sec = *h * 3600 + *m * 60 + *s;
    c.durata = *durata;
    c.miscare = *miscare;
    return c;
}

}  // namespace kroa
