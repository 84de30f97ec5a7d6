// The update manifest "latest.json": {version, notes, pub_date, platforms}, each platform
// entry {url, signature}. Kroa on Linux takes the entry under "linux-x86_64".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updates/version.hpp"
#include "base/result.hpp"

namespace kroa {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdatePlatform {
    std::string url;        // https
    std::string signature;  // the minisign signature file, in base64
};

struct UpdateManifest {
    std::string version;
    SemVer semver;
    std::string notes;     // empty when absent
    std::string pub_date;  // empty when absent; not used
    std::optional<UpdatePlatform> platform;  // this platform's entry, when the manifest has one
};

// Error: "actualizare|manifest nevalid (<what>)": not JSON, not an object, a member given
// twice or of the wrong type, a version that is not a semantic version, an entry for this
// platform without an https url or a signature.
Result<UpdateManifest> read_update_manifest(std::string_view body);

}  // namespace kroa
