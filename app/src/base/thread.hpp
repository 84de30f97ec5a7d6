// Worker threads that carry their documented name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace kroa {

// Starts a detached thread named `name` (at most 15 characters) running `body`. False when
// the system cannot start one; `body` then never runs.
bool spawn_named_thread(const char* name, std::function<void()> body);

// Waits, in steps of 10 ms of real time, until `flag` is false; at most timeout_ms. True when
// it is false.
bool wait_until_cleared(const std::atomic<bool>& flag, int64_t timeout_ms);

}  // namespace kroa
