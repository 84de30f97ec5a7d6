#include "platform/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kroa {

namespace {

// XDG variables count only when they hold an absolute path.
std::string absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return {};
    return v;
}

std::string home_from_env_or_passwd() {
    std::string home = absolute_env("HOME");
    if (!home.empty()) return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string xdg_dir(const char* var, const char* under_home) {
    std::string dir = absolute_env(var);
    if (!dir.empty()) return dir;
    std::string home = home_from_env_or_passwd();
    if (home.empty()) return {};
    return home + "/" + under_home;
}

}  // namespace

Result<std::string> app_data_folder() {
    std::string base = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (base.empty()) return err("no home folder: neither XDG_DATA_HOME nor HOME is set");
    return base + "/" + kAppId;
}

std::string user_home_dir() { return home_from_env_or_passwd(); }

std::string user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::string> user_documents_dir() {
    const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents != nullptr && documents[0] == '/') return std::string(documents);
    std::string home = home_from_env_or_passwd();
    if (home.empty()) return err("unknown path");
    return home + "/Documents";
}

std::string user_runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

int create_private_folders(const std::string& path) {
    if (path.empty()) return ENOENT;
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return errno;
        // Something is there already: only a folder (or a link to one) will do.
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
}

std::string own_executable_path() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace kroa
