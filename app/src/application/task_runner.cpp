#include "application/task_runner.hpp"

#include <pthread.h>

#include <string>
#include <thread>

namespace kroa {

void TaskRunner::spawn(const char* name, std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> l(mu_);
        ++running_;
    }
    std::thread([this, thread_name = std::string(name).substr(0, 15), fn = std::move(fn)]() mutable {
        pthread_setname_np(pthread_self(), thread_name.c_str());
        {
            // The task and what it holds are gone before the runner counts it as ended.
            auto task = std::move(fn);
            task();
        }
        std::lock_guard<std::mutex> l(mu_);
        if (--running_ == 0) idle_.notify_all();
    }).detach();
}

void TaskRunner::wait_idle() {
    std::unique_lock<std::mutex> l(mu_);
    idle_.wait(l, [this] { return running_ == 0; });
}

int TaskRunner::running() {
    std::lock_guard<std::mutex> l(mu_);
    return running_;
}

}  // namespace kroa
