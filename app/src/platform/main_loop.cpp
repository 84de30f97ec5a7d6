#include "platform/main_loop.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace kroa {

struct MainLoop::Impl {
    GMainLoop* loop = nullptr;
};

MainLoop::MainLoop() : impl_(new Impl) { impl_->loop = g_main_loop_new(nullptr, FALSE); }

MainLoop::~MainLoop() {
    g_main_loop_unref(impl_->loop);
    delete impl_;
}

void MainLoop::post(std::function<void()> fn) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> l(mu_);
        queue_.push_back(std::move(fn));
        if (!wake_pending_) wake = wake_pending_ = true;
    }
    // One idle source drains the whole queue, so work runs strictly in the order posted.
    if (wake) g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&MainLoop::drain_cb), this, nullptr);
}

int MainLoop::drain_cb(void* self) {
    static_cast<MainLoop*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void MainLoop::drain() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> l(mu_);
            if (queue_.empty()) {
                wake_pending_ = false;
                return;
            }
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
    }
}

int MainLoop::signal_cb(void* self) {
    static_cast<MainLoop*>(self)->quit(0);
    return G_SOURCE_CONTINUE;
}

int MainLoop::run(bool stop_on_signals) {
    loop_thread_.store(std::this_thread::get_id());
    guint term = 0, intr = 0;
    if (stop_on_signals) {
        term = g_unix_signal_add(SIGTERM, reinterpret_cast<GSourceFunc>(&MainLoop::signal_cb), this);
        intr = g_unix_signal_add(SIGINT, reinterpret_cast<GSourceFunc>(&MainLoop::signal_cb), this);
    }
    g_main_loop_run(impl_->loop);
    loop_thread_.store(std::thread::id());
    if (term) g_source_remove(term);
    if (intr) g_source_remove(intr);
    std::lock_guard<std::mutex> l(mu_);
    return code_;
}

void MainLoop::quit(int code) {
    {
        std::lock_guard<std::mutex> l(mu_);
        code_ = code;
    }
    g_main_loop_quit(impl_->loop);
}

bool MainLoop::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_.load(); }

}  // namespace kroa
