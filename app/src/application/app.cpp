#include "application/app.hpp"

#include <cstdio>
#include <cstdlib>

namespace kroa {

void App::register_state(std::shared_ptr<AppState> state) {
    std::lock_guard<std::mutex> l(mu_);
    if (state_) {
        std::fprintf(stderr, "kroa: AppState registered twice\n");
        std::abort();
    }
    state_ = std::move(state);
}

}  // namespace kroa
