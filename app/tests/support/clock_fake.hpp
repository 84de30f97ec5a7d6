// A clock for tests: it only moves when told to.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.hpp"

namespace kroa::test_support {

class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t wall_ms = 1'700'000'000'000, int64_t mono_ms = 1'000'000)
        : wall_(wall_ms), mono_(mono_ms) {}
    int64_t now_ms() const override { return wall_.load(); }
    int64_t mono_ms() const override { return mono_.load(); }
    void set_wall(int64_t ms) { wall_.store(ms); }
    void advance(int64_t ms) {
        wall_.fetch_add(ms);
        mono_.fetch_add(ms);
    }

private:
    std::atomic<int64_t> wall_;
    std::atomic<int64_t> mono_;
};

}  // namespace kroa::test_support
