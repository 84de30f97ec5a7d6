#include "store/level_row.hpp"

#include <algorithm>
#include <string>

#include "base/decimal.hpp"
#include "base/text.hpp"

namespace kroa {

std::optional<LevelPoint> parse_level_row(std::string_view line) {
    const std::string trimmed = trim_ws(line);
    std::string_view rest = trimmed;
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        auto semi = rest.find(';');
        if (i < 3 && semi == std::string_view::npos) return std::nullopt;
        fields[i] = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    }
    // Fields after the fourth are ignored.

    auto colon = fields[0].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto h = parse_u32(fields[0].substr(0, colon));
    auto m = parse_u32(fields[0].substr(colon + 1));
    if (!h || !m || *h >= 24 || *m >= 60) return std::nullopt;
    auto mean = parse_u32(fields[1]), max = parse_u32(fields[2]), tenths = parse_u32(fields[3]);
    if (!mean || !max || !tenths) return std::nullopt;
    return LevelPoint{*h * 60 + *m, std::min(*mean, 100u), std::min(*max, 100u), std::min(*tenths, 600u)};
}

}  // namespace kroa
