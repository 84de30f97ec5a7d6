// Process entry: the program, whose window comes from its module (or --headless without one).
#include "shell/launch.hpp"
#include "shell/window_module.hpp"

int main(int argc, char** argv) { return kroa::launch_app(argc, argv, &kroa::load_window_shell_beside_program); }
