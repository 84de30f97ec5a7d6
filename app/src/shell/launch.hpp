// The process entry's work: `--version`, `--call`, the single instance, the shell and setup.
#pragma once

#include <memory>

#include "platform/shell.hpp"

namespace kroa {

// Builds the windowed shell; a build without one passes null and runs only with --headless.
using WindowShellFactory = std::unique_ptr<Shell> (*)(int& argc, char**& argv);

// Gives the process's exit code; a running instance does not return before it ends.
int launch_app(int argc, char** argv, WindowShellFactory windowed);

// `kroa --call NAME [JSON]`: 0 answered, 1 error answer, 2 no running instance.
int run_call_client(int argc, char** argv);

}  // namespace kroa
