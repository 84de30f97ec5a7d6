#include "shell/window_module.hpp"

#include <dlfcn.h>

#include "shell/program_module.hpp"
#include "updates/unpack.hpp"

namespace kroa {

// An update package carries the modules where the program looks for them.
constexpr bool beside_package_program(std::string_view module, std::string_view file) {
    return module.ends_with(file) && kPackageProgram.starts_with(module.substr(0, module.size() - file.size()));
}
static_assert(beside_package_program(kPackageModules[0], kProgramModuleFile) &&
              beside_package_program(kPackageModules[1], kWindowModuleFile));

namespace {

Err cannot_load(const std::string& path, const std::string& why) {
    return err("the window module " + path + " cannot be loaded (" + why +
               "); reinstall Kroa, or start it with --headless to run without a window");
}

}  // namespace

std::string window_module_path() { return beside_program(kWindowModuleFile); }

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
