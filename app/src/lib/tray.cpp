#include "lib/tray.hpp"

#include "lib/app.hpp"
#include "platform/paths.hpp"

namespace kroa {

void on_tray_menu(App& app, std::string_view id) {
    if (id == "deschide") {
        app.shell().show_main_window();
    } else if (id == "folder") {
        // The recordings folder comes from the settings once the store is reachable here.
    } else if (id == "iesire") {
        app.shell().exit(0);
    }
}

void open_recordings_folder(Shell& shell, const std::string& inbox) {
    create_private_folders(inbox);  // opening it tells what is wrong, and that is dropped too
    (void)shell.open_folder(inbox);
}

}  // namespace kroa
