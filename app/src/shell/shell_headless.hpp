// The shell of `kroa --headless`: the main loop without window or tray. What a desktop would
// show (notifications, a file or folder to open) goes to the log instead.
#pragma once

#include "platform/main_loop.hpp"
#include "platform/shell.hpp"

namespace kroa {

class HeadlessShell final : public Shell {
public:
    void post(std::function<void()> fn) override { loop_.post(std::move(fn)); }
    bool on_main_thread() const override { return loop_.on_loop_thread(); }

    void show_main_window() override {}
    void hide_main_window() override {}
    bool has_main_window() const override { return false; }

    Status create_tray(const std::string&) override { return ok_status(); }
    void relabel_tray(const std::string&) override {}

    void notify(const std::string& title, const std::string& body) override;
    Status open_folder(const std::string& path) override;
    Status show_file(const std::string& path) override;

    void exit(int code) override { loop_.quit(code); }
    // Until exit() or SIGTERM/SIGINT (code 0).
    int run() override { return loop_.run(true); }

private:
    MainLoop loop_;
};

}  // namespace kroa
