// The command table of the page: one row per command, with its arguments in reading order.
#pragma once

#include <string>
#include <string_view>

#include "application/dispatcher.hpp"

namespace kroa {

CommandTable command_table();

// The pause end that seteaza_pauza stores for a number of minutes at instant now.
int64_t pause_end(int64_t minutes, int64_t now_ms);

// arata_apk with the package given: writes it into "Kroa-Kit" of the data folder unless the
// same bytes are there already, then reveals it.
Status write_and_show_phone_apk(App& app, const std::string& data_folder, std::string_view package);

}  // namespace kroa
