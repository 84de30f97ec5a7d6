// The desktop shell on GTK 3: the window "main" with the page in a WebKitGTK view, the
// command bridge, the tray icon (Ayatana AppIndicator), notifications (libnotify) and the
// system's default handlers for folders and addresses.
#pragma once

#include <memory>

#include "platform/shell.hpp"

namespace kroa {

// Builds the application configuration on its own thread, starts GTK and creates the
// window with its page. A configuration that cannot be built ends the process with 101;
// GTK or WebKit that cannot start end it with "Kroa nu a putut porni".
std::unique_ptr<Shell> make_gtk_shell(int& argc, char**& argv);

}  // namespace kroa
