#include "platform/autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/os_error.hpp"
#include "platform/paths.hpp"

namespace kroa {

namespace {

std::string trim_blanks(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string desktop_exec_arg(std::string_view arg) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quote) out.push_back('"');
    for (char c : arg) {
        if (c == '%') {
            out += "%%";
        } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out.push_back('\\');
            out.push_back(c);
        } else {
            out.push_back(c);
        }
    }
    if (quote) out.push_back('"');
    // The value of a desktop entry key is itself escaped: backslashes doubled, line ends as \n.
    std::string value;
    for (char c : out) {
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else value.push_back(c);
    }
    return value;
}

XdgAutostart::XdgAutostart(std::string entry, std::string program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

std::string XdgAutostart::default_entry_path() {
    return user_config_dir() + "/autostart/" + kAppId + ".desktop";
}

std::string XdgAutostart::entry_text() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kroa\n"
           "Exec=" + desktop_exec_arg(program_) + " --ascuns\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> XdgAutostart::enabled() {
    int e = 0;
    Result<std::string> text = read_whole_file(entry_, &e);
    if (!text) {
        if (e == ENOENT || e == ENOTDIR) return false;
        return err(text.error());
    }
    std::istringstream lines(*text);
    std::string line;
    bool in_main_group = false;
    while (std::getline(lines, line)) {
        std::string t = trim_blanks(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            in_main_group = (t == "[Desktop Entry]");
            continue;
        }
        if (!in_main_group) continue;
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (trim_blanks(std::string_view(t).substr(0, eq)) == "Hidden" &&
            trim_blanks(std::string_view(t).substr(eq + 1)) == "true")
            return false;
    }
    return true;
}

Status XdgAutostart::set_enabled(bool on) {
    if (!on) {
        if (unlink(entry_.c_str()) != 0 && errno != ENOENT) return err(os_error_text(errno));
        return ok_status();
    }
    std::size_t slash = entry_.rfind('/');
    if (slash != std::string::npos && slash > 0)
        if (int e = create_private_folders(entry_.substr(0, slash))) return err(os_error_text(e));
    return write_file_replace(entry_, entry_text());
}

}  // namespace kroa
