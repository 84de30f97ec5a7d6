// The command table of the page: one row per command, with its arguments in reading order.
#pragma once

#include "lib/dispatcher.hpp"

namespace kroa {

CommandTable command_table();

}  // namespace kroa
