// Process entry: the program with its GTK window (or --headless without one).
#include "lib/launch.hpp"
#include "platform/shell_gtk.hpp"

int main(int argc, char** argv) { return kroa::launch_app(argc, argv, &kroa::make_gtk_shell); }
