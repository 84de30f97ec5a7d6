// Writes classifier weights of the right layout for tests and benchmarks: seeded uniform
// values with He scaling (limit sqrt(6 / fan-in)) and small biases. Not a trained model.
//   kroa-yamnet-testblob OUT [SEED]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "yamnet/blob.hpp"

namespace {

struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    double symmetric() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kroa-yamnet-testblob OUT [SEED]\n");
        return 2;
    }
    SplitMix64 rng{argc == 3 ? std::stoull(argv[2]) : 20240607ull};
    std::vector<double> values;
    values.reserve(kroa::kBlobValueCount);
    std::size_t in_channels = kroa::kFirstConvFilters;
    for (const kroa::BlobRun& run : kroa::blob_runs()) {
        const bool bias = run.name.ends_with("/bias");
        std::size_t fan = 0;
        if (run.name.rfind("conv/", 0) == 0 || run.name.find("depthwise") != std::string::npos)
            fan = 9;
        else if (run.name.find("pointwise") != std::string::npos)
            fan = in_channels;
        else
            fan = kroa::kEmbeddingSize;
        if (run.name.find("pointwise/bias") != std::string::npos) in_channels = run.count;
        const double limit = bias ? 0.1 : std::sqrt(6.0 / static_cast<double>(fan));
        for (std::size_t i = 0; i < run.count; ++i) values.push_back(limit * rng.symmetric());
    }
    const std::vector<std::uint8_t> blob = kroa::encode_blob(values);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "kroa-yamnet-testblob: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
