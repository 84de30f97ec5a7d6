// The main thread's event loop: GLib's default main context, plus an ordered queue of work
// that any thread may hand to the main thread. Both shells (headless and windowed) run on it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kroa {

class MainLoop {
public:
    MainLoop();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Runs fn on the loop's thread after everything posted before it. Safe from any thread,
    // also before run() starts (the work waits for the loop).
    void post(std::function<void()> fn);

    // Runs the loop on the calling thread until quit(); gives quit's code.
    // SIGTERM and SIGINT, when asked for, end the loop with code 0.
    int run(bool stop_on_signals);
    void quit(int code);

    bool on_loop_thread() const;

private:
    static int drain_cb(void* self);
    static int signal_cb(void* self);
    void drain();

    std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    bool wake_pending_ = false;
    int code_ = 0;
    std::atomic<std::thread::id> loop_thread_{};
    struct Impl;
    Impl* impl_;
};

}  // namespace kroa
