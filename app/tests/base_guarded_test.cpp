#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "support/clock_fake.hpp"

namespace kroa {
namespace {

using test_support::FakeClock;

TEST(BaseGuarded, ConcurrentChangesAreNotLost) {
    Guarded<int> g("zahl", 0);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) ++*g.lock();
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(g.copy(), 40000);
}

TEST(BaseGuardedDeathTest, HolderThatThrowsPoisonsTheLock) {
    Guarded<int> g("zahl", 1);
    try {
        auto l = g.lock();
        *l = 2;
        throw std::runtime_error("bug");
    } catch (const std::runtime_error&) {
    }
    EXPECT_DEATH(g.copy(), "lock poisoned \\(zahl\\)");
}

TEST(BaseClock, LocalTimeHonoursTz) {
    FakeClock c(0);
    setenv("TZ", "Europe/Bucharest", 1);
    tzset();
    std::tm t = c.local(0);
    EXPECT_EQ(t.tm_hour, 2);  // UTC+2 in winter
    EXPECT_EQ(c.from_local(t), 0);
    std::tm before = c.local(-1);  // one millisecond before 1970 is still 1970-01-01 01:59:59
    EXPECT_EQ(before.tm_hour, 1);
    EXPECT_EQ(before.tm_sec, 59);
    unsetenv("TZ");
    tzset();
}

TEST(BaseClock, StopFlagWakesASleeper) {
    StopFlag f;
    std::thread t([&] { f.request_stop(); });
    EXPECT_TRUE(f.sleep_for_ms(60'000));
    t.join();
    EXPECT_TRUE(f.stop_requested());
}

}  // namespace
}  // namespace kroa
