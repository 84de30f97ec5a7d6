// A phone's level rows ("ora;nivel_mediu;nivel_maxim;zecimi_peste_prag" per line), as the
// level log keeps them and as a day's chart reads them back.
#include "fuzz_check.hpp"
#include "store/level_row.hpp"
#include "store/levels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const LevelLog log = level_log_text(fuzz::bytes(data, size));
    // Every kept row must read again the same way from the file written.
    std::string_view rest = log.text;
    rest.remove_prefix(rest.find("\r\n") + 2);  // the header
    std::size_t rows = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        fuzz::require(end != std::string_view::npos, "every line of the log ends with CR LF");
        auto p = parse_level_row(rest.substr(0, end));
        fuzz::require(p.has_value(), "a kept row reads back");
        fuzz::require(p->minut < 1440 && p->nivel_mediu <= 100 && p->nivel_maxim <= 100 && p->zecimi_peste_prag <= 600,
                      "a row's values stay within their ranges");
        rest.remove_prefix(end + 2);
        ++rows;
    }
    fuzz::require(rows == log.rows, "the count of kept rows is the count written");
    return 0;
}
