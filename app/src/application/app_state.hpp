// AppState: the record through which every command handler reaches the store and the
// workers' records. Registered once by setup and never replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "updates/update_state.hpp"
#include "application/status_records.hpp"
#include "base/guarded.hpp"
#include "camera/camera_state.hpp"
#include "labels/labeller.hpp"
#include "live/live_state.hpp"
#include "pcmic/pc_microphone.hpp"
#include "store/json_forms.hpp"
#include "store/store.hpp"
#include "web/web_state.hpp"
#include "tunnel/tunnel_state.hpp"

namespace kroa {

// The kit waiting to be applied, under a lock of its own.
struct PendingKit {
    std::optional<std::pair<std::string, Kit>> kit;  // the path as passed, and the kit read from it
    std::string kit_eroare;                          // the last failed read's error text
};

struct AppState {
    StoreHandle store;
    // The phone server; its live state is the live listening of every source.
    std::shared_ptr<PhoneServer> server;
    // The camera record (pictures, guard mode's clips).
    std::shared_ptr<CameraState> camera;
    std::shared_ptr<LabellerState> labeller;
    TunnelHandle tunnel;
    std::shared_ptr<UpdateState> update;
    Guarded<PendingKit> pending_kit{"pending kit"};

    // The PC microphone; its live source is in the phone server's live state.
    std::shared_ptr<PcMicrophone> pc_mic;
    // The web page server; null in tests that set up no server.
    std::shared_ptr<WebState> web;
};

// A copy of the update status, taken under its lock.
Stare read_update_status(UpdateState& u);

}  // namespace kroa
