// Time for every worker comes through a Clock so tests can set it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

namespace kroa {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall time, milliseconds since 1970-01-01 UTC.
    virtual int64_t now_ms() const = 0;
    // Monotonic milliseconds, for intervals and deadlines.
    virtual int64_t mono_ms() const = 0;
    // Local broken-down time of a wall instant (honours TZ).
    virtual std::tm local(int64_t ms) const;
    // Local midnight-based conversion back to wall milliseconds; -1 when it does not exist.
    virtual int64_t from_local(const std::tm& t) const;
};

class SystemClock final : public Clock {
public:
    int64_t now_ms() const override;
    int64_t mono_ms() const override;
};

// The process clock, taken once by the process entry; the application hands it to every
// worker and every operation that stamps time, so tests can hand in a clock of their own.
std::shared_ptr<Clock> system_clock();

// Real monotonic milliseconds, for deadlines a system call waits out in real time (a poll on
// a socket); never for stamping.
int64_t monotonic_ms();

// A stop flag with an interruptible sleep, one per worker thread.
class StopFlag {
public:
    void request_stop() {
        {
            std::lock_guard<std::mutex> l(mu_);
            stop_ = true;
        }
        cv_.notify_all();
    }
    // Ready for a new run of the thread it stops.
    void clear() {
        std::lock_guard<std::mutex> l(mu_);
        stop_ = false;
    }
    bool stop_requested() const {
        std::lock_guard<std::mutex> l(mu_);
        return stop_;
    }
    // Sleeps up to ms milliseconds of real time; true when a stop was requested.
    bool sleep_for_ms(int64_t ms);

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
};

}  // namespace kroa
