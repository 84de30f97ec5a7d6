#include "application/phone_apk.hpp"

#ifdef KROA_HAS_PHONE_APK
// Linked in by the build from the file it was given (kroa_incbin).
extern "C" const char kroa_phone_apk_start[];
extern "C" const char kroa_phone_apk_end[];
#endif

namespace kroa {

std::optional<std::string_view> phone_apk_package() {
#ifdef KROA_HAS_PHONE_APK
    return std::string_view(kroa_phone_apk_start, static_cast<std::size_t>(kroa_phone_apk_end - kroa_phone_apk_start));
#else
    return std::nullopt;
#endif
}

}  // namespace kroa
