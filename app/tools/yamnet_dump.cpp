// Test helper for the numpy reference: runs the front end and every network path on a
// waveform and writes the results as raw little-endian float32 files.
//   kroa-yamnet-dump BLOB WAVEFORM.f32 OUT_PREFIX
// writes OUT_PREFIX.logmel (patches x 96 x 64) and OUT_PREFIX.<path> (patches x 521) for the
// paths plain, portable and, where the CPU has it, avx2.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "yamnet/model.hpp"
#include "yamnet/network.hpp"

namespace {

template <class T>
bool write_all(const std::string& path, const std::vector<T>& rows) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const T& row : rows)
        out.write(reinterpret_cast<const char*>(row.data()),
                  static_cast<std::streamsize>(row.size() * sizeof(float)));
    return static_cast<bool>(out);
}

std::vector<char> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kroa-yamnet-dump BLOB WAVEFORM.f32 OUT_PREFIX\n");
        return 2;
    }
    const std::vector<char> blob = read_all(argv[1]);
    const std::vector<char> raw = read_all(argv[2]);
    std::vector<float> wave(raw.size() / sizeof(float));
    std::copy(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(wave.size() * sizeof(float)),
              reinterpret_cast<char*>(wave.data()));
    const kroa::YamnetModel model = kroa::parse_model(
        {reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
    const std::vector<kroa::Patch> patches = kroa::log_mel_patches(wave);
    const std::string prefix = argv[3];
    bool ok = write_all(prefix + ".logmel", patches);
    ok = ok && write_all(prefix + ".plain",
                         kroa::run_network_batch(model, patches, kroa::NetworkPath::plain));
    ok = ok && write_all(prefix + ".portable",
                         kroa::run_network_batch(model, patches, kroa::NetworkPath::portable));
    if (kroa::avx2_supported())
        ok = ok && write_all(prefix + ".avx2",
                             kroa::run_network_batch(model, patches, kroa::NetworkPath::avx2));
    if (!ok) {
        std::fprintf(stderr, "kroa-yamnet-dump: cannot write %s.*\n", prefix.c_str());
        return 1;
    }
    return 0;
}
