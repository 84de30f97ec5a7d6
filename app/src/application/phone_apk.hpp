// The companion phone app's package, when the build was given one (-DKROA_PHONE_APK=path).
#pragma once

#include <optional>
#include <string_view>

namespace kroa {

inline constexpr const char* kPhoneApkFileName = "Kroa-telefon-0.3.3.apk";

std::optional<std::string_view> phone_apk_package();

}  // namespace kroa
