// The program's run: the single instance, the shell and setup.
#pragma once

#include <memory>

#include "base/result.hpp"
#include "platform/shell.hpp"

namespace kroa {

// Builds the windowed shell (the program opens its window module here), or says why it
// cannot; null runs only with --headless.
using WindowShellFactory = Result<std::unique_ptr<Shell>> (*)(int& argc, char**& argv);

// The program's whole run (`--version` and `--call` are answered before it, see main.cpp).
// Exit codes: 0 for a later launch that handed its arguments over, and when the running
// instance quits (the tray's quit item, SIGTERM or SIGINT); 1 when a build without a window,
// or whose window module cannot be loaded, is started without --headless; 101 when setup
// fails or, windowed, the configuration or the window cannot be built. It returns only for a
// hand-over and a window that cannot be had; otherwise it ends the process itself with
// _exit, without unwinding the workers.
int launch_app(int argc, char** argv, WindowShellFactory windowed);

}  // namespace kroa
