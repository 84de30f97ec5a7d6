// What the core asks of the desktop shell: the main thread, the window, the tray, desktop
// notifications and the file manager. The windowed shell implements it with GTK; the
// headless shell has no window and no tray.
#pragma once

#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/single_instance.hpp"

namespace kroa {

class Shell {
public:
    virtual ~Shell() = default;

    // Hands fn to the shell's main thread, where it runs after everything handed over before.
    virtual void post(std::function<void()> fn) = 0;
    virtual bool on_main_thread() const = 0;

    // What the windowed shell hands back to the program. Set once, before the event loop
    // runs; a shell without page or tray ignores it.
    struct Hooks {
        // One command call from the page: its name, the JSON text of its arguments and the
        // reply channel, which takes exactly one reply, from any thread.
        std::function<void(std::string name, std::string args_json, std::function<void(InstanceReply)> reply)>
            call;
        // A tray menu item was chosen: "deschide", "folder" or "iesire".
        std::function<void(std::string id)> tray_item;
    };
    virtual void set_hooks(Hooks) {}

    // Shows, un-minimises and focuses the window "main"; nothing when there is none.
    virtual void show_main_window() = 0;
    virtual void hide_main_window() = 0;
    // The window "main" exists and carries its page.
    virtual bool has_main_window() const = 0;

    // The tray icon and its three items in the given language; an error ends setup.
    virtual Status create_tray(const std::string& language) = 0;
    virtual void relabel_tray(const std::string& language) = 0;

    // A desktop notification; a failure to show it is dropped.
    virtual void notify(const std::string& title, const std::string& body) = 0;

    // Opens a folder in the file manager; the system's error text on failure.
    virtual Status open_folder(const std::string& path) = 0;
    // Reveals a file, selected, in the file manager; never opens or runs it.
    virtual Status show_file(const std::string& path) = 0;

    // Runs the event loop on the calling thread until exit(); gives exit's code.
    virtual int run() = 0;
    // Ends the event loop; the process then ends with code.
    virtual void exit(int code) = 0;
};

}  // namespace kroa
