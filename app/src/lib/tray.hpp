// What the tray's items do, and the new-phone notification.
#pragma once

#include <string>
#include <string_view>

namespace kroa {

class App;
class Shell;

// A tray menu item was chosen: "deschide" shows the window, "folder" opens the recordings
// folder, "iesire" ends the program with code 0 (the loop's end runs the one shutdown
// path). Any other id does nothing.
void on_tray_menu(App& app, std::string_view id);

// Creates the recordings folder with its parents (a failure is ignored) and opens it in the
// file manager (a failure is ignored).
void open_recordings_folder(Shell& shell, const std::string& inbox);

struct Notice {
    std::string title;
    std::string body;
};
// The notification for a new phone in the language the limba setting gives.
Notice new_phone_notice(std::string_view limba, std::string_view phone_name);
// Shows it through the shell; a failure to show it is dropped.
void notify_new_phone(Shell& shell, std::string_view limba, std::string_view phone_name);

}  // namespace kroa
