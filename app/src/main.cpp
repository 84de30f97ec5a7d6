// Process entry.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kroa %s\n", KROA_VERSION);
            return 0;
        }
    }
    std::fprintf(stderr, "kroa: nothing to run yet; try --version\n");
    return 2;
}
