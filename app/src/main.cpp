// Process entry.
#include "lib/launch.hpp"

int main(int argc, char** argv) { return kroa::launch_app(argc, argv, nullptr); }
