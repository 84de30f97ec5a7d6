#include "application/app.hpp"

#include "application/app_state.hpp"

#include <cstdio>
#include <cstdlib>

namespace kroa {

App::~App() {
    // The update task's thread outlives nothing of the application.
    if (state_ && state_->update) state_->update->stop.request_stop();
}

void App::register_state(std::shared_ptr<AppState> state) {
    std::lock_guard<std::mutex> l(mu_);
    if (state_) {
        std::fprintf(stderr, "kroa: AppState registered twice\n");
        std::abort();
    }
    state_ = std::move(state);
}

}  // namespace kroa
