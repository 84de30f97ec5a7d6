// The GTK shell's parts, shared by its three source files (window, page, tray). Every GTK
// and WebKit object is touched on the main thread only.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "application/app_config.hpp"
#include "platform/main_loop.hpp"
#include "platform/shell.hpp"

namespace kroa {

class GtkShell final : public Shell {
public:
    GtkShell(AppConfig config, bool debug);
    ~GtkShell() override;

    // Creates the window and its page; the window stays out of sight when hidden.
    Status build(bool hidden);

    void post(std::function<void()> fn) override { loop_.post(std::move(fn)); }
    bool on_main_thread() const override { return loop_.on_loop_thread(); }
    void set_hooks(Hooks hooks) override { hooks_ = std::move(hooks); }

    void show_main_window() override;
    void hide_main_window() override;
    bool has_main_window() const override { return window_ != nullptr && view_ != nullptr; }

    Status create_tray(const std::string& language) override;
    void relabel_tray(const std::string& language) override;

    void notify(const std::string& title, const std::string& body) override;
    Status open_folder(const std::string& path) override;
    Status show_file(const std::string& path) override;

    int run() override { return loop_.run(true); }
    void exit(int code) override { loop_.quit(code); }

    // Hands an address of an allowed scheme to the system's default handler.
    void open_address(const std::string& uri);
    // Keeps bytes for the page to fetch once under kroa://app/.bytes/<token>.
    std::string keep_bytes(std::string bytes);
    // Gives and forgets the bytes of a token; false when there are none.
    bool take_bytes(const std::string& token, std::string& out);

private:
    // shell_gtk_page.cpp
    Status build_page();
    void run_test_script();
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void handle_invoke(JSCValue* message, WebKitScriptMessageReply* reply);
    void handle_open_dialog(JSCValue* message, WebKitScriptMessageReply* reply);

    // shell_gtk_tray.cpp
    void tray_item_chosen(const std::string& id);
    std::string tray_icon_file();

    void present_window();
    void notifier_loop();

    MainLoop loop_;
    AppConfig config_;
    const bool debug_;
    Hooks hooks_;

    GtkApplication* app_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    bool test_script_ran_ = false;

    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::array<GtkWidget*, 3> items_{};  // deschide, folder, iesire

    struct KeptBytes {
        std::string bytes;
        int64_t until_ms;
    };
    std::mutex bytes_mu_;
    std::map<std::string, KeptBytes> bytes_;

    struct Notice {
        std::string title, body;
    };
    std::mutex notice_mu_;
    std::condition_variable notice_cv_;
    std::deque<Notice> notices_;
    bool notifier_stop_ = false;
    std::thread notifier_;
};

// The page scripts injected into the window's page before its own scripts run.
extern const char* const kBridgeScript;
extern const char* const kOpenerScript;

}  // namespace kroa
