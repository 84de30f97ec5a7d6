#include "application/phone_apk.hpp"

namespace kroa {

#ifdef KROA_PHONE_APK_DATA
namespace {
const unsigned char kPackage[] = {
#include KROA_PHONE_APK_DATA
};
}  // namespace

std::optional<std::string_view> phone_apk_package() {
    return std::string_view(reinterpret_cast<const char*>(kPackage), sizeof kPackage);
}
#else
std::optional<std::string_view> phone_apk_package() { return std::nullopt; }
#endif

}  // namespace kroa
