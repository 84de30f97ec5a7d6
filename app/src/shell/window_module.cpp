#include "shell/window_module.hpp"

#include <dlfcn.h>

#include "platform/paths.hpp"
#include "updates/unpack.hpp"

namespace kroa {

// An update package carries the module where the program looks for it.
static_assert(kPackageWindowModule.ends_with(kWindowModuleFile) &&
              kPackageProgram.starts_with(kPackageWindowModule.substr(
                  0, kPackageWindowModule.size() - std::string_view(kWindowModuleFile).size())));

namespace {

Err cannot_load(const std::string& path, const std::string& why) {
    return err("the window module " + path + " cannot be loaded (" + why +
               "); reinstall Kroa, or start it with --headless to run without a window");
}

}  // namespace

std::string window_module_path() {
    std::string program = own_executable_path();
    std::string::size_type slash = program.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : program.substr(0, slash);
    return folder + "/" + kWindowModuleFile;
}

Result<std::unique_ptr<Shell>> load_window_shell(const std::string& path, int& argc, char**& argv) {
    // Loaded for good: the shell's code must outlive every object it made.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        return cannot_load(path, why != nullptr ? why : "unknown error");
    }
    auto entry = reinterpret_cast<WindowModuleEntry>(::dlsym(module, kWindowModuleEntry));
    if (entry == nullptr) return cannot_load(path, std::string("it has no ") + kWindowModuleEntry);
    Shell* shell = entry(KROA_VERSION, &argc, &argv);
    if (shell == nullptr) return cannot_load(path, std::string("it belongs to another version than ") + KROA_VERSION);
    return std::unique_ptr<Shell>(shell);
}

Result<std::unique_ptr<Shell>> load_window_shell_beside_program(int& argc, char**& argv) {
    return load_window_shell(window_module_path(), argc, argv);
}

}  // namespace kroa
