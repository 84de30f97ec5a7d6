#include "base/clock.hpp"

#include <chrono>

namespace kroa {

std::tm Clock::local(int64_t ms) const {
    // Floor division so instants before 1970 land in the right second.
    int64_t s = ms / 1000;
    if (ms % 1000 < 0) --s;
    std::time_t t = static_cast<std::time_t>(s);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

int64_t Clock::from_local(const std::tm& t) const {
    std::tm copy = t;
    copy.tm_isdst = -1;
    std::time_t s = std::mktime(&copy);
    if (s == static_cast<std::time_t>(-1)) return -1;
    return static_cast<int64_t>(s) * 1000;
}

int64_t SystemClock::now_ms() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::mono_ms() const { return monotonic_ms(); }

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<Clock> system_clock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

bool StopFlag::sleep_for_ms(int64_t ms) {
    std::unique_lock<std::mutex> l(mu_);
    if (ms > 0) cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stop_; });
    return stop_;
}

}  // namespace kroa
