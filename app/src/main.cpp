// Process entry: a small launcher. `--version` and `--call` are answered here, mapping none of
// the program's libraries; everything else runs in the program module beside it.
#include <cstring>

#include "server/net.hpp"
#include "shell/call_client.hpp"
#include "shell/program_module.hpp"

int main(int argc, char** argv) {
    if (kroa::wants_version(argc, argv)) return kroa::print_version();
    if (argc >= 2 && std::strcmp(argv[1], "--call") == 0) {
        kroa::ignore_sigpipe();  // a reader that went away is an error, not a kill
        return kroa::run_call_client(argc, argv);
    }
    return kroa::run_program_module(argc, argv);
}
