#include "lib/setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/kit_file.hpp"
#include "lib/app.hpp"
#include "lib/app_state.hpp"
#include "platform/paths.hpp"
#include "store/text.hpp"

namespace kroa {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The first start switches start with the system on, once: the marker remembers it, so a
// later choice of the user is never overridden.
void autostart_once(App& app, const std::string& data_folder) {
    std::string marker = data_folder + "/" + kAutostartMarker;
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    (void)app.autostart().set_enabled(true);
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, "1", 1);
    ::close(fd);
}

}  // namespace

bool has_hidden_flag(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--ascuns") return true;
    return false;
}

void open_kit_from_args(App& app, const std::vector<std::string>& args) {
    const std::string* path = nullptr;
    for (const std::string& a : args) {
        if (ends_with(to_lower(a), ".kroakit")) {
            path = &a;
            break;
        }
    }
    if (path == nullptr) return;
    std::shared_ptr<AppState> state = app.state();
    if (!state) return;
    Result<Kit> kit = read_kit_file(*path);
    {
        auto pending = state->pending_kit.lock();
        if (kit) {
            pending->kit.emplace(*path, std::move(*kit));
            pending->kit_eroare.clear();
        } else {
            pending->kit.reset();
            pending->kit_eroare = kit.error();
        }
    }
    app.shell().show_main_window();
}

void on_second_instance(App& app, const std::vector<std::string>& args) {
    app.shell().show_main_window();
    open_kit_from_args(app, args);
}

Status setup_app(App& app) {
    // 1. Data folder.
    const Result<std::string>& data_folder = app.data_folder();
    if (!data_folder) return err(data_folder.error());
    create_private_folders(*data_folder);

    // 16. Application state.
    app.register_state(std::make_shared<AppState>());

    // 17. A kit named on the command line.
    open_kit_from_args(app, app.args());

    // 18. Start with the system, once.
    autostart_once(app, *data_folder);

    // 19. Tray.
    if (Status s = app.shell().create_tray("en"); !s) return s;

    // 20. Hidden start.
    if (has_hidden_flag(app.args()) && app.shell().has_main_window()) app.shell().hide_main_window();
    return ok_status();
}

void quit_app(App&) {}

}  // namespace kroa
