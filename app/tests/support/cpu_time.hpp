// The processor time the calling thread has used: unlike the wall clock it does not grow when
// a loaded machine runs other work, so it tells "did the work" from "answered at once".
#pragma once

#include <time.h>

#include <chrono>

namespace kroa::test_support {

inline std::chrono::nanoseconds thread_cpu_time() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace kroa::test_support
