#include "shell/program_module.hpp"

#include <dlfcn.h>

#include <cstdio>

#include "platform/paths.hpp"

namespace kroa {

std::string beside_program(const char* file) {
    std::string program = own_executable_path();
    std::string::size_type slash = program.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : program.substr(0, slash);
    return folder + "/" + file;
}

int run_program_module(int argc, char** argv) {
    const std::string path = beside_program(kProgramModuleFile);
    // Global, so the window module it opens finds the core's names in it.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    const char* why = nullptr;
    ProgramModuleEntry entry = nullptr;
    if (module == nullptr) {
        why = ::dlerror();
    } else {
        entry = reinterpret_cast<ProgramModuleEntry>(::dlsym(module, kProgramModuleEntry));
        if (entry == nullptr) why = ::dlerror();
    }
    if (entry == nullptr) {
        std::fprintf(stderr, "kroa: the program module %s cannot be loaded (%s); reinstall Kroa\n", path.c_str(),
                     why != nullptr ? why : "unknown error");
        return 1;
    }
    return entry(KROA_VERSION, argc, argv);
}

}  // namespace kroa
