#include "base/thread.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "base/clock.hpp"

namespace kroa {

bool spawn_named_thread(const char* name, std::function<void()> body) {
    try {
        std::thread([name, body = std::move(body)] {
            pthread_setname_np(pthread_self(), name);
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool wait_until_cleared(const std::atomic<bool>& flag, int64_t timeout_ms) {
    StopFlag never;
    for (int64_t waited = 0; flag.load(); waited += 10) {
        if (waited >= timeout_ms) return false;
        never.sleep_for_ms(10);
    }
    return true;
}

}  // namespace kroa
