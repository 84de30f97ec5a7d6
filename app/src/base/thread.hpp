// Worker threads that carry their documented name.
#pragma once

#include <functional>

namespace kroa {

// Starts a detached thread named `name` (at most 15 characters) running `body`. False when
// the system cannot start one; `body` then never runs.
bool spawn_named_thread(const char* name, std::function<void()> body);

}  // namespace kroa
