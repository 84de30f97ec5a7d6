// The entry of kroa-window.so, the one symbol the module exports; everything else it uses of
// the program (the core's functions) it takes from the program that opened it.
#include <cstring>
#include <type_traits>

#include "shell/shell_gtk.hpp"
#include "shell/window_module.hpp"

extern "C" __attribute__((visibility("default"))) kroa::Shell* kroa_window_make_shell(const char* program_version,
                                                                                      int* argc, char*** argv) {
    // The module calls into the program by name: one built for another version may not fit.
    if (program_version == nullptr || std::strcmp(program_version, KROA_VERSION) != 0) return nullptr;
    return kroa::make_gtk_shell(*argc, *argv).release();
}

// The type the program looks the entry up as.
static_assert(std::is_same_v<decltype(&kroa_window_make_shell), kroa::WindowModuleEntry>);
