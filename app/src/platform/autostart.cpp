#include "platform/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/paths.hpp"
#include "store/hashes.hpp"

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
    int fd = ::open(entry_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return err(os_error_text(errno));
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return err(os_error_text(e));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::istringstream lines(text);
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
    std::string tmp = entry_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return err(os_error_text(errno));
    std::string text = entry_text();
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            unlink(tmp.c_str());
            return err(os_error_text(e));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    int sync_error = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && sync_error == 0) sync_error = errno;
    if (sync_error != 0) {
        unlink(tmp.c_str());
        return err(os_error_text(sync_error));
    }
    if (rename(tmp.c_str(), entry_.c_str()) != 0) {
        int e = errno;
        unlink(tmp.c_str());
        return err(os_error_text(e));
    }
    return ok_status();
}

}  // namespace kroa
