// The windowed shell (GTK, WebKitGTK, the tray) is a module of its own, kroa-window.so beside
// the program, opened only when a window is shown: `--call`, `--headless`, `--version` and a
// later launch that hands its arguments over never map the desktop libraries.
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "platform/shell.hpp"

namespace kroa {

inline constexpr const char* kWindowModuleFile = "kroa-window.so";

// The module's one exported function. It builds the window and its page (ending the process
// as the windowed shell does when they cannot be built), or gives null when the module was
// built for another version than program_version.
inline constexpr const char* kWindowModuleEntry = "kroa_window_make_shell";
using WindowModuleEntry = Shell* (*)(const char* program_version, int* argc, char*** argv);

// kroa-window.so in the folder of the running program (its real path, links resolved).
std::string window_module_path();

// Opens the module at path and builds its shell; the module stays loaded for the process's
// life. A module that is missing, cannot be loaded or does not fit gives a text that names
// the file and suggests --headless.
Result<std::unique_ptr<Shell>> load_window_shell(const std::string& path, int& argc, char**& argv);

// load_window_shell with the module beside the program.
Result<std::unique_ptr<Shell>> load_window_shell_beside_program(int& argc, char**& argv);

}  // namespace kroa
