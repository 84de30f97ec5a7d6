// The tray icon and its menu (Ayatana AppIndicator): open the window, open the recordings
// folder, quit.
#include <glib/gstdio.h>

#include "application/texts.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"
#include "shell/shell_gtk_internal.hpp"

namespace kroa {

namespace {

constexpr const char* kTrayId = "kroa";

struct TrayItem {
    const char* id;
    const char* text_key;
};
constexpr std::array<TrayItem, 3> kTrayItems{{
    {"deschide", "tray_open"},
    {"folder", "tray_folder"},
    {"iesire", "tray_quit"},
}};

std::string text_of(const std::string& language, const char* key) { return std::string(tray_text(language, key)); }

}  // namespace

// The tray host and the notification server load the icon from a file: the embedded icon
// is written once into the data folder.
std::string GtkShell::tray_icon_file() {
    static const std::string path = [this]() -> std::string {
        Result<std::string> data = app_data_folder();
        if (!data) return {};
        std::string dir = *data + "/iconite";
        std::string file = dir + "/" + std::string(config_.identifier) + ".png";
        GError* error = nullptr;
        if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 ||
            !g_file_set_contents(file.c_str(), config_.icon_png.data(), static_cast<gssize>(config_.icon_png.size()),
                                 &error)) {
            if (error != nullptr) g_error_free(error);
            return {};
        }
        return file;
    }();
    return path;
}

Status GtkShell::create_tray(const std::string& language) {
    if (!on_main_thread()) return err("tray|not on the main thread");
    if (indicator_ != nullptr) {
        relabel_tray(language);
        return ok_status();
    }
    std::string icon_file = tray_icon_file();
    if (icon_ == nullptr || icon_file.empty()) return err("fara iconita");

    menu_ = gtk_menu_new();
    for (std::size_t i = 0; i < kTrayItems.size(); ++i) {
        GtkWidget* item = gtk_menu_item_new_with_label(text_of(language, kTrayItems[i].text_key).c_str());
        g_object_set_data(G_OBJECT(item), "kroa-id", const_cast<char*>(kTrayItems[i].id));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer self) {
                             static_cast<GtkShell*>(self)->tray_item_chosen(
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(it), "kroa-id")));
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
        items_[i] = item;
    }
    gtk_widget_show_all(menu_);

    // The icon by its absolute path: adding a theme path makes the indicator grow the icon
    // theme's search path without end.
    indicator_ = app_indicator_new(kTrayId, icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) return err("tray|the tray icon cannot be created");
    app_indicator_set_title(indicator_, text_of(language, "tray_tip").c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    // No left-click event here: a middle click opens the window like the first item.
    app_indicator_set_secondary_activate_target(indicator_, items_[0]);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return ok_status();
}

void GtkShell::relabel_tray(const std::string& language) {
    if (!on_main_thread()) {
        post([this, language] { relabel_tray(language); });
        return;
    }
    if (indicator_ == nullptr) return;
    for (std::size_t i = 0; i < kTrayItems.size(); ++i)
        gtk_menu_item_set_label(GTK_MENU_ITEM(items_[i]), text_of(language, kTrayItems[i].text_key).c_str());
    app_indicator_set_title(indicator_, text_of(language, "tray_tip").c_str());
}

void GtkShell::tray_item_chosen(const std::string& id) {
    if (hooks_.tray_item) {
        hooks_.tray_item(id);
    } else if (id == "deschide") {
        present_window();
    } else if (id == "iesire") {
        exit(0);
    }
}

}  // namespace kroa
