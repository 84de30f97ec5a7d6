#include "application/tray.hpp"

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "base/os_error.hpp"
#include "platform/paths.hpp"
#include "store/store.hpp"

namespace kroa {

void on_tray_menu(App& app, std::string_view id) {
    if (id == "deschide") {
        app.shell().show_main_window();
    } else if (id == "folder") {
        // Failures are not reported from the tray.
        if (std::shared_ptr<AppState> state = app.state())
            (void)open_recordings_folder(app.shell(), settings_snapshot(*state->store).inbox);
    } else if (id == "iesire") {
        if (std::shared_ptr<AppState> state = app.state(); state && state->tunnel) stop_tunnel(*state->tunnel);
        app.shell().exit(0);
    }
}

Status open_recordings_folder(Shell& shell, const std::string& inbox) {
    if (int e = create_private_folders(inbox)) return err(os_error_text(e));
    return shell.open_folder(inbox);
}

}  // namespace kroa
