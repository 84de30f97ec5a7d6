#include "store/levels.hpp"

#include "base/file_replace.hpp"
#include "base/text.hpp"
#include "store/filing.hpp"
#include "store/level_row.hpp"
#include "store/names.hpp"
#include "store/recording_name.hpp"

namespace kroa {

std::string level_log_name(std::string_view source) {
    std::string whole = "niveluri_";
    whole += source;
    whole += ".csv";
    return numbered_name(safe_name(whole, 80), 1);
}

LevelLog level_log_text(std::string_view rows) {
    LevelLog log;
    log.text.reserve(kLevelHeader.size() + 2 + rows.size() + rows.size() / 8);
    log.text += kLevelHeader;
    log.text += "\r\n";
    while (!rows.empty()) {
        const std::size_t end = rows.find('\n');
        std::string_view line = rows.substr(0, end);
        rows = end == std::string_view::npos ? std::string_view{} : rows.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!parse_level_row(line)) continue;
        log.text += trim_ws(line);
        log.text += "\r\n";
        ++log.rows;
    }
    return log;
}

Result<std::size_t> write_phone_levels(Store& store, const Device& phone, std::string_view day,
                                       std::string_view rows) {
    if (!is_day_name(day)) return err("zi invalida");
    LevelLog log = level_log_text(rows);
    auto folder = make_day_folder(settings_snapshot(store).inbox, day);
    if (!folder) return err(folder.error());
    Status st = write_file_replace(*folder / level_log_name(phone.nume), log.text);
    if (!st) return err(st.error());
    return log.rows;
}

}  // namespace kroa
