#include "application/tray.hpp"

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "platform/paths.hpp"
#include "store/store.hpp"

namespace kroa {

void on_tray_menu(App& app, std::string_view id) {
    if (id == "deschide") {
        app.shell().show_main_window();
    } else if (id == "folder") {
        if (std::shared_ptr<AppState> state = app.state())
            open_recordings_folder(app.shell(), settings_snapshot(*state->store).inbox);
    } else if (id == "iesire") {
        app.shell().exit(0);
    }
}

void open_recordings_folder(Shell& shell, const std::string& inbox) {
    create_private_folders(inbox);  // opening it tells what is wrong, and that is dropped too
    (void)shell.open_folder(inbox);
}

}  // namespace kroa
