// What the process answers before the program module is loaded: `--version` and `kroa --call`.
// Both run in the small launcher, so they map none of the program's libraries.
#pragma once

#include "base/result.hpp"
#include "platform/single_instance.hpp"

namespace kroa {

// How long a call or a later launch's hand-over waits for the running instance.
inline constexpr int kInstanceWaitMs = 10'000;

// Where the instance lock and socket live; the data folder is created for them when there
// is no runtime folder.
Result<InstancePaths> locate_instance();

// True when the arguments ask for the version (`--version` anywhere).
bool wants_version(int argc, char** argv);

// `kroa --version`: prints the version; 0.
int print_version();

// `kroa --call NAME [JSON]`: 0 answered, 1 error answer, 2 no running instance, 64 usage.
int run_call_client(int argc, char** argv);

}  // namespace kroa
