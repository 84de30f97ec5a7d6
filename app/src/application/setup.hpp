// Setup: loads the store, makes every worker's record and starts the workers in a fixed
// order, registers AppState, takes a kit from the command line, switches start with the
// system on at the first start, makes the tray and hides the window for "--ascuns".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "store/store.hpp"

namespace kroa {

class App;

// The marker file in the data folder that says the first start is done.
inline constexpr const char* kAutostartMarker = ".pornire-automata";

Status setup_app(App& app);

// The first argument whose lower-cased text ends in ".kroakit" becomes the pending kit (or
// its read error becomes kit_eroare), and the window is shown. Nothing without AppState.
void open_kit_from_args(App& app, const std::vector<std::string>& args);

// One argument is exactly "--ascuns".
bool has_hidden_flag(const std::vector<std::string>& args);

// A later launch handed its arguments over.
void on_second_instance(App& app, const std::vector<std::string>& args);

// The new-phone notifier the phone server calls with a phone's display name: a notification
// in the language the settings pick at that moment.
std::function<void(const std::string&)> make_new_phone_notifier(App& app, StoreHandle store);

// The program ends (the tray's quit item or a stop signal): workers whose files would be cut
// off are finished first, then every worker is stopped and primite.txt caught up. True when
// every worker ended in time, so the process may leave through exit() with none running.
bool quit_app(App& app);

}  // namespace kroa
