// The program is a module of its own, kroa-program.so beside the launcher `kroa`: the launcher
// answers `--version` and `--call` alone, so a call maps none of the program's libraries
// (FFmpeg, PulseAudio, curl...), and opens the module for everything else.
#pragma once

#include <string>

namespace kroa {

inline constexpr const char* kProgramModuleFile = "kroa-program.so";

// The module's entry: the program's whole run (launch_app with its window module), or 1 with
// a message when the module was built for another version than launcher_version.
inline constexpr const char* kProgramModuleEntry = "kroa_program_main";
using ProgramModuleEntry = int (*)(const char* launcher_version, int argc, char** argv);

// A file in the folder of the running program (its real path, links resolved).
std::string beside_program(const char* file);

// Opens kroa-program.so beside the program and runs it. A module that is missing, cannot be
// loaded or does not fit gives 1 and a message that names the file.
int run_program_module(int argc, char** argv);

}  // namespace kroa
