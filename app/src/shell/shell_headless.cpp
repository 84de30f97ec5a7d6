#include "shell/shell_headless.hpp"

#include "platform/log.hpp"

namespace kroa {

void HeadlessShell::notify(const std::string& title, const std::string& body) {
    log_line("notification: " + title + ": " + body);
}

Status HeadlessShell::open_folder(const std::string& path) {
    log_line("open folder: " + path);
    return ok_status();
}

Status HeadlessShell::show_file(const std::string& path) {
    log_line("show file: " + path);
    return ok_status();
}

}  // namespace kroa
