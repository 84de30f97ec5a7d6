#include "platform/opener.hpp"

#include <gio/gio.h>

#include <cstdlib>

namespace kroa {

namespace {

constexpr int kShowItemsTimeoutMs = 5000;

Err take_error(GError* e, const char* fallback) {
    std::string text = e != nullptr && e->message != nullptr ? e->message : fallback;
    if (e != nullptr) g_error_free(e);
    return err(text);
}

Result<std::string> file_uri(const std::string& path) {
    GError* e = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &e);
    if (uri == nullptr) return take_error(e, "not an absolute path");
    std::string out = uri;
    g_free(uri);
    return out;
}

std::string parent_folder(const std::string& path) {
    gchar* dir = g_path_get_dirname(path.c_str());
    std::string out = dir;
    g_free(dir);
    return out;
}

// org.freedesktop.FileManager1.ShowItems on the session bus; false when no file manager
// answers it.
bool show_items(const std::string& uri) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return false;
    GError* e = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (bus == nullptr) {
        g_clear_error(&e);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
        nullptr, &e);
    bool shown = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&e);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return shown;
}

}  // namespace

GioOpener::GioOpener(Launch launch) : launch_(std::move(launch)) {}

Status GioOpener::launch_default_for_uri(const std::string& uri) {
    GError* e = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) return take_error(e, "cannot open");
    return ok_status();
}

Status GioOpener::open_folder(const std::string& path) {
    auto uri = file_uri(path);
    if (!uri) return err(uri.error());
    return launch_(*uri);
}

Status GioOpener::open_address(const std::string& uri) {
    for (const char* scheme : {"http:", "https:", "mailto:", "tel:"})
        if (g_ascii_strncasecmp(uri.c_str(), scheme, std::char_traits<char>::length(scheme)) == 0) return launch_(uri);
    return err("refused address: " + uri);
}

Status GioOpener::show_file(const std::string& path) {
    auto uri = file_uri(path);
    if (!uri) return err(uri.error());
    if (show_items(*uri)) return ok_status();
    return open_folder(parent_folder(path));
}

}  // namespace kroa
