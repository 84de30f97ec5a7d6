// A value behind a mutex that refuses every later locker once a holder unwound by an
// exception: the value may be half-changed, so going on would spread the damage.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

namespace kroa {

[[noreturn]] inline void poisoned_lock_abort(const char* what) {
    std::fprintf(stderr, "kroa: lock poisoned (%s): a holder failed while changing it\n", what);
    std::fflush(stderr);
    std::abort();
}

template <class T>
class Guarded {
public:
    template <class... A>
    explicit Guarded(const char* name, A&&... args) : name_(name), value_(std::forward<A>(args)...) {}

    class Lock {
    public:
        explicit Lock(Guarded& g) : g_(&g), lk_(g.mu_), exceptions_(std::uncaught_exceptions()) {
            if (g_->poisoned_) poisoned_lock_abort(g_->name_);
        }
        ~Lock() {
            if (std::uncaught_exceptions() > exceptions_) g_->poisoned_ = true;
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        T& operator*() { return g_->value_; }
        T* operator->() { return &g_->value_; }
        std::unique_lock<std::mutex>& raw() { return lk_; }

    private:
        Guarded* g_;
        std::unique_lock<std::mutex> lk_;
        int exceptions_;
    };

    Lock lock() { return Lock(*this); }

    // Copies the value out under the lock.
    T copy() {
        auto l = lock();
        return *l;
    }

private:
    const char* name_;
    std::mutex mu_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace kroa
