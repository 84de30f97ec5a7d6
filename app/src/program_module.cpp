// The entry of kroa-program.so: the whole program, opened by the launcher (main.cpp).
#include <cstdio>
#include <cstring>

#include "shell/launch.hpp"
#include "shell/window_module.hpp"

extern "C" __attribute__((visibility("default"))) int kroa_program_main(const char* launcher_version, int argc,
                                                                         char** argv) {
    // A launcher and a module of two versions would disagree on every record between them.
    if (std::strcmp(launcher_version, KROA_VERSION) != 0) {
        std::fprintf(stderr, "kroa: the program module belongs to version %s, the launcher to %s; reinstall Kroa\n",
                     KROA_VERSION, launcher_version);
        return 1;
    }
    return kroa::launch_app(argc, argv, &kroa::load_window_shell_beside_program);
}
