// Where Kroa keeps its files for the current user (XDG base directories).
#pragma once

#include <string>

#include "base/result.hpp"

namespace kroa {

inline constexpr const char* kAppId = "com.dalvorn.kroa";

// $XDG_DATA_HOME/com.dalvorn.kroa, else ~/.local/share/com.dalvorn.kroa. Not created here.
Result<std::string> app_data_folder();
// $HOME when absolute, else the user's home from the password database; empty when none.
std::string user_home_dir();
// $XDG_CONFIG_HOME, else ~/.config; empty when there is no home folder.
std::string user_config_dir();
// The user's documents folder (xdg-user-dirs), else ~/Documents; "unknown path" without a
// home folder. Not created here.
Result<std::string> user_documents_dir();
// $XDG_RUNTIME_DIR when it is set to an absolute path, else empty.
std::string user_runtime_dir();
// Creates the folder and every missing parent, new ones with mode 0700; 0 or the errno.
// Something already there that is not a folder (nor a link to one) gives ENOTDIR.
int create_private_folders(const std::string& path);
// The absolute path of the running program; empty when it cannot be read.
std::string own_executable_path();

}  // namespace kroa
