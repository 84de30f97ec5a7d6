// kroa-yamnet-convert KERAS_WEIGHTS.h5 OUT.bin [--dense LAYER]
// Turns the published YAMNet Keras weights into the blob Kroa links in (-DKROA_YAMNET_BIN).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "yamnet_convert_lib.hpp"

int main(int argc, char** argv) {
    std::string dense;
    if (argc == 5 && std::strcmp(argv[3], "--dense") == 0) {
        dense = argv[4];
    } else if (argc != 3) {
        std::fprintf(stderr, "usage: kroa-yamnet-convert KERAS_WEIGHTS.h5 OUT.bin [--dense LAYER]\n");
        return 2;
    }
    auto blob = kroa::convert_keras_yamnet(argv[1], dense);
    if (!blob) {
        std::fprintf(stderr, "kroa-yamnet-convert: %s\n", blob.error().c_str());
        return 1;
    }
    const std::string out_path = argv[2];
    const std::string tmp = out_path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(blob->data()),
                  static_cast<std::streamsize>(blob->size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "kroa-yamnet-convert: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), out_path.c_str()) != 0) {
        std::fprintf(stderr, "kroa-yamnet-convert: cannot write %s: %s\n", out_path.c_str(),
                     std::strerror(errno));
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
