// The restart after an install: the new program is started hidden in a session of its own
// and told which process it replaces; it takes over the single instance once this one has
// quit.
#pragma once

#include <functional>
#include <string>

#include "updates/updater.hpp"

namespace kroa {

// Names the process a restarted program waits for before it becomes the running instance.
inline constexpr const char* kRestartAfterVariable = "KROA_RESTART_AFTER";

class ProcessRestarter final : public Restarter {
public:
    // quit: asks this program to end the way the tray's quit item does.
    explicit ProcessRestarter(std::function<void()> quit) : quit_(std::move(quit)) {}
    // Starts `program --ascuns`; when it is still running a moment later, asks this program
    // to quit. Error: "actualizare|..." when it cannot start or ends at once.
    Status restart(const std::string& program) override;

private:
    std::function<void()> quit_;
};

}  // namespace kroa
