#include "store/recording_name.hpp"

#include <algorithm>
#include <iterator>

#include "base/decimal.hpp"

namespace kroa {

std::optional<RecordingNameView> read_recording_name(std::string_view name) {
    constexpr std::string_view ext = ".wav";
    if (name.size() < ext.size() || name.substr(name.size() - ext.size()) != ext) return std::nullopt;
    std::string_view base = name.substr(0, name.size() - ext.size());

    // A " (k)" added when the plain name was taken.
    if (!base.empty() && base.back() == ')') {
        auto open = base.rfind(" (");
        if (open != std::string_view::npos) {
            if (open == 0) return std::nullopt;
            base = base.substr(0, open);
        }
    }
    if (base.size() < 9 || base[8] != '_') return std::nullopt;

    // The time: the first three "-" pieces of the first eight bytes; more pieces are ignored.
    std::string_view clock = base.substr(0, 8);
    uint32_t hms[3];
    for (int i = 0; i < 3; ++i) {
        auto dash = clock.find('-');
        if (i < 2 && dash == std::string_view::npos) return std::nullopt;
        auto v = parse_u32(clock.substr(0, dash));
        if (!v) return std::nullopt;
        hms[i] = *v;
        clock = dash == std::string_view::npos ? std::string_view{} : clock.substr(dash + 1);
    }

    std::string_view rest = base.substr(9);
    auto peak_at = rest.rfind("_v");
    if (peak_at == std::string_view::npos) return std::nullopt;
    auto varf = parse_u32(rest.substr(peak_at + 2));
    if (!varf) return std::nullopt;

    std::string_view head = rest.substr(0, peak_at);
    auto sep = head.rfind('_');
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view dur = head.substr(sep + 1);
    if (dur.empty() || dur.back() != 's') return std::nullopt;
    auto durata = parse_u32(dur.substr(0, dur.size() - 1));
    if (!durata) return std::nullopt;

    uint64_t sec = uint64_t{hms[0]} * 3600 + uint64_t{hms[1]} * 60 + hms[2];
    if (sec > UINT32_MAX) return std::nullopt;

    RecordingNameView r;
    std::copy(std::begin(hms), std::end(hms), r.hms);
    r.telefon = head.substr(0, sep);
    r.sec = static_cast<uint32_t>(sec);
    r.durata = *durata;
    r.varf = *varf;
    return r;
}

std::optional<RecordingName> parse_recording_name(std::string_view name) {
    auto v = read_recording_name(name);
    if (!v) return std::nullopt;
    return RecordingName{time_of_day_text(v->hms[0], v->hms[1], v->hms[2]), std::string(v->telefon), v->sec,
                         v->durata, v->varf};
}

bool is_day_name(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    auto num = [&](size_t from, size_t n) -> int {
        int v = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int last = days[m - 1] + (m == 2 && leap ? 1 : 0);
    return d <= last;
}

}  // namespace kroa
