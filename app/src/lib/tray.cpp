#include "lib/tray.hpp"

#include <system_error>
#include <filesystem>

#include "lib/app.hpp"
#include "lib/texts.hpp"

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
    std::error_code ec;
    std::filesystem::create_directories(inbox, ec);
    (void)shell.open_folder(inbox);
}

Notice new_phone_notice(std::string_view limba, std::string_view phone_name) {
    std::string language = ui_language(limba);
    Notice n;
    n.title = std::string(tray_text(language, "notif_title"));
    n.body = std::string(phone_name) + " " + std::string(tray_text(language, "notif_body"));
    return n;
}

void notify_new_phone(Shell& shell, std::string_view limba, std::string_view phone_name) {
    Notice n = new_phone_notice(limba, phone_name);
    shell.notify(n.title, n.body);
}

}  // namespace kroa
