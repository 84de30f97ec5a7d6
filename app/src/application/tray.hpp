// What the tray's items do.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

class App;
class Shell;

// A tray menu item was chosen: "deschide" shows the window, "folder" opens the recordings
// folder, "iesire" ends the program with code 0 (the loop's end runs the one shutdown
// path). Any other id does nothing.
void on_tray_menu(App& app, std::string_view id);

// Creates the recordings folder with its parents and opens it in the file manager. When the
// folder cannot be made nothing is opened (a file in its place is never handed to the
// system): the error is the system's text of why.
Status open_recordings_folder(Shell& shell, const std::string& inbox);

}  // namespace kroa
