#include "shell/shell_gtk.hpp"

#include <libnotify/notify.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/random.hpp"
#include "platform/log.hpp"
#include "shell/shell_gtk_internal.hpp"

namespace kroa {

namespace {

// Bytes the page has not fetched within this time are dropped (the page was reloaded).
constexpr int64_t kKeepBytesMs = 60'000;
constexpr int kShowItemsTimeoutMs = 5'000;

int64_t monotonic_ms() { return g_get_monotonic_time() / 1000; }

std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

[[noreturn]] void cannot_start(const std::string& why) {
    std::fprintf(stderr, "Kroa nu a putut porni: %s\n", why.c_str());
    std::fflush(nullptr);
    ::_exit(101);
}

GdkPixbuf* load_png(std::string_view bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

// The desktop's light or dark preference (the settings portal's color-scheme: 1 dark,
// 2 light, 0 none) makes GTK, and with it the page's prefers-color-scheme, dark or not.
void apply_colour_scheme(GVariant* value) {
    GVariant* v = g_variant_ref(value);
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32))
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", g_variant_get_uint32(v) == 1,
                     nullptr);
    g_variant_unref(v);
}

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";

void follow_colour_scheme() {
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            GDBusConnection* bus = g_bus_get_finish(result, nullptr);
            if (bus == nullptr) return;  // no session bus: GTK's own theme
            g_dbus_connection_signal_subscribe(
                bus, kPortal, kPortalSettings, "SettingChanged", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                    gpointer) {
                    const gchar* ns = nullptr;
                    const gchar* key = nullptr;
                    GVariant* value = nullptr;
                    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
                    if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
                        apply_colour_scheme(value);
                    g_variant_unref(value);
                },
                nullptr, nullptr);
            g_dbus_connection_call(
                bus, kPortal, kPortalPath, kPortalSettings, "Read",
                g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                +[](GObject* source, GAsyncResult* res, gpointer) {
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
                    if (reply == nullptr) return;  // no portal: GTK's own theme
                    GVariant* value = g_variant_get_child_value(reply, 0);
                    apply_colour_scheme(value);
                    g_variant_unref(value);
                    g_variant_unref(reply);
                },
                nullptr);
            // The bus stays referenced: the subscription lives as long as the program.
        },
        nullptr);
}

}  // namespace

GtkShell::GtkShell(AppConfig config, bool debug) : config_(std::move(config)), debug_(debug) {}

GtkShell::~GtkShell() {
    {
        std::lock_guard<std::mutex> l(notice_mu_);
        notifier_stop_ = true;
    }
    notice_cv_.notify_all();
    if (notifier_.joinable()) notifier_.join();
}

Status GtkShell::build(bool hidden) {
    follow_colour_scheme();
    icon_ = load_png(config_.icon_png);
    if (icon_ != nullptr) gtk_window_set_default_icon(icon_);

    // Our own socket keeps one instance per user; GApplication must not try the same.
    app_ = gtk_application_new(std::string(config_.identifier).c_str(), G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) return err(take_error(error));

    window_ = gtk_application_window_new(app_);
    GtkWindow* win = GTK_WINDOW(window_);
    const WindowConfig& wc = config_.window;
    gtk_window_set_title(win, std::string(wc.title).c_str());
    gtk_window_set_role(win, std::string(wc.label).c_str());
    gtk_widget_set_size_request(window_, wc.min_width, wc.min_height);
    gtk_window_set_default_size(win, wc.width, wc.height);
    if (icon_ != nullptr) gtk_window_set_icon(win, icon_);
    // Closing only hides: the program goes on in the tray.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         gtk_widget_hide(w);
                         return TRUE;
                     }),
                     nullptr);

    if (Status s = build_page(); !s) return s;
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    if (!hidden) present_window();
    return ok_status();
}

void GtkShell::present_window() {
    if (window_ == nullptr) return;
    gtk_widget_show(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkShell::show_main_window() {
    if (on_main_thread()) {
        present_window();
    } else {
        post([this] { present_window(); });
    }
}

void GtkShell::hide_main_window() {
    if (!on_main_thread()) {
        post([this] { hide_main_window(); });
        return;
    }
    if (window_ != nullptr) gtk_widget_hide(window_);
}

void GtkShell::notify(const std::string& title, const std::string& body) {
    std::lock_guard<std::mutex> l(notice_mu_);
    notices_.push_back({title, body});
    // One thread shows them in turn, so neither the caller nor the window waits on D-Bus.
    if (!notifier_.joinable()) notifier_ = std::thread([this] { notifier_loop(); });
    notice_cv_.notify_one();
}

void GtkShell::notifier_loop() {
    pthread_setname_np(pthread_self(), "notificari");
    bool ready = notify_init(std::string(config_.product_name).c_str());
    std::string icon = tray_icon_file();
    for (;;) {
        Notice n;
        {
            std::unique_lock<std::mutex> l(notice_mu_);
            notice_cv_.wait(l, [this] { return notifier_stop_ || !notices_.empty(); });
            if (notifier_stop_) return;
            n = std::move(notices_.front());
            notices_.pop_front();
        }
        if (!ready) ready = notify_init(std::string(config_.product_name).c_str());
        if (!ready) continue;
        // The body may carry markup; a phone's name must show as the text it is.
        gchar* body = g_markup_escape_text(n.body.c_str(), -1);
        NotifyNotification* note = notify_notification_new(n.title.c_str(), body, icon.empty() ? nullptr : icon.c_str());
        g_free(body);
        GError* error = nullptr;
        if (!notify_notification_show(note, &error)) log_line("notification not shown: " + take_error(error));
        g_object_unref(note);
    }
}

Status GtkShell::open_folder(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    GAppLaunchContext* ctx = nullptr;
    if (on_main_thread() && window_ != nullptr)
        ctx = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gtk_widget_get_display(window_)));
    gboolean ok = g_app_info_launch_default_for_uri(uri, ctx, &error);
    g_free(uri);
    if (ctx != nullptr) g_object_unref(ctx);
    if (!ok) return err(take_error(error));
    return ok_status();
}

Status GtkShell::show_file(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    GFile* parent = g_file_get_parent(file);
    g_object_unref(file);
    bool shown = false;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const gchar* uris[] = {uri, nullptr};
        GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
            nullptr, nullptr);
        if (r != nullptr) {
            g_variant_unref(r);
            shown = true;
        }
        g_object_unref(bus);
    }
    g_free(uri);
    // No file manager answers: open the folder that holds it, never the file itself.
    Status s = ok_status();
    if (!shown) {
        gchar* folder = parent != nullptr ? g_file_get_path(parent) : nullptr;
        s = folder != nullptr ? open_folder(folder) : Status(err("no folder"));
        g_free(folder);
    }
    if (parent != nullptr) g_object_unref(parent);
    return s;
}

void GtkShell::open_address(const std::string& uri) {
    if (!is_opener_scheme(uri)) return;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        log_line("cannot open " + uri + ": " + take_error(error));
}

std::string GtkShell::keep_bytes(std::string bytes) {
    std::string token = random_hex(16);
    int64_t now = monotonic_ms();
    std::lock_guard<std::mutex> l(bytes_mu_);
    std::erase_if(bytes_, [now](const auto& kv) { return kv.second.until_ms < now; });
    bytes_[token] = KeptBytes{std::move(bytes), now + kKeepBytesMs};
    return token;
}

bool GtkShell::take_bytes(const std::string& token, std::string& out) {
    std::lock_guard<std::mutex> l(bytes_mu_);
    auto it = bytes_.find(token);
    if (it == bytes_.end()) return false;
    out = std::move(it->second.bytes);
    bytes_.erase(it);
    return true;
}

std::unique_ptr<Shell> make_gtk_shell(int& argc, char**& argv) {
    Result<AppConfig> config = build_app_context_on_thread();
    if (!config) {
        std::fprintf(stderr, "kroa: building the application configuration failed: %s\n", config.error().c_str());
        std::fflush(nullptr);
        ::_exit(101);
    }
    bool hidden = false;
    for (int i = 1; i < argc; ++i) hidden = hidden || std::string_view(argv[i]) == "--ascuns";
    const char* debug = std::getenv("KROA_DEBUG");

    // GTK takes its own options out of argv and leaves the program's.
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        cannot_start(std::string("cannot open the display ") + (display != nullptr ? display : "(none)"));
    }
    auto shell = std::make_unique<GtkShell>(std::move(*config), debug != nullptr && std::string_view(debug) == "1");
    if (Status s = shell->build(hidden); !s) cannot_start(s.error());
    return shell;
}

}  // namespace kroa
