// Process entry: the program with its GTK window (or --headless without one).
#include "shell/launch.hpp"
#include "shell/shell_gtk.hpp"

int main(int argc, char** argv) { return kroa::launch_app(argc, argv, &kroa::make_gtk_shell); }
