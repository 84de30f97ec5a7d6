// The asynchronous task runtime: commands that wait on the network run here, one thread per
// task, neither cancelled nor limited in number.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace kroa {

class TaskRunner {
public:
    TaskRunner() = default;
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    // Waits for the tasks still running: their threads reach into this object.
    ~TaskRunner() { wait_idle(); }

    // Starts fn on a thread of its own, named name (at most 15 bytes are kept).
    void spawn(const char* name, std::function<void()> fn);

    // Blocks until no task runs.
    void wait_idle();
    int running();

private:
    std::mutex mu_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace kroa
