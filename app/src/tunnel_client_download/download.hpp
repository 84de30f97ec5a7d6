// Fetching the tunnel client when the PC has none, through the chain a Debian system trusts:
// the repository's InRelease verified by gpgv against the repository's key, the amd64
// Packages index checked by its SHA-256 from there, the cloudflared package checked by its
// SHA-256 from the index, and its usr/bin/cloudflared, an x86-64 ELF executable, installed
// 0755 by rename. Only a client the repository's key vouches for is ever put in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

struct PackageRepository {
    std::string base_url;  // the repository's root, https, without a trailing "/"
    std::string suite;     // its distribution
    std::string keyring;   // the OpenPGP public keys (binary) that sign its InRelease
    std::string ca_file;   // tests only: trusted roots of their own instead of the system's
};

// What a build without repository settings answers.
inline constexpr std::string_view kNoRepositoryText =
    "descarcare|aceasta versiune Kroa nu descarca cloudflared: instaleaza-l din depozitul de pachete al Cloudflare";

// The repository this build was configured with; none without an address or a key.
std::optional<PackageRepository> configured_repository();

// Puts a checked client at `target` (its folder made 0700 when missing). Errors:
// "descarcare|<HTTP status or client text>", "descarcare|fisier ciudat" (not the expected
// files, not an x86-64 executable), "descarcare|prea mare", "semnatura|nevalida (<why>)"
// (signature, hash or size not matching), or the system's text when writing fails. After a
// failure neither a part file nor anything at the target is left from this attempt.
Status download_tunnel_client(const PackageRepository& repo, const std::string& target);

// With the build's repository, or kNoRepositoryText.
Status download_with_build_settings(const std::string& target);

}  // namespace kroa
