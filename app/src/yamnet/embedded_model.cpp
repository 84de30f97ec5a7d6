// The weights blob is linked in only when the build was given one (KROA_YAMNET_BIN).
#include "yamnet/model.hpp"

#ifdef KROA_HAS_YAMNET_BIN
extern "C" const std::uint8_t kroa_yamnet_bin_start[];
extern "C" const std::uint8_t kroa_yamnet_bin_end[];
#endif

namespace kroa {

std::span<const std::uint8_t> embedded_model_blob() {
#ifdef KROA_HAS_YAMNET_BIN
    return {kroa_yamnet_bin_start, kroa_yamnet_bin_end};
#else
    return {};
#endif
}

}  // namespace kroa
