// The signature of a repository's InRelease, checked by Debian's gpgv against the
// repository's keys; what it vouches for is taken from gpgv's own output, never from the
// file as it came.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

inline constexpr const char* kGpgvPath = "/usr/bin/gpgv";

// The file is one clear-signed message (its first line the message's start, one signature
// block, nothing but blank lines after it): gpgv would also check packets stuck around it,
// and nothing outside the one signed text may count.
bool one_clear_signed_message(std::string_view text);

// The text the signature covers. `keyring`: the keys (binary OpenPGP) it must be made with;
// `work_folder`: an existing private folder for gpgv's files, left as it was. Error:
// "semnatura|nevalida (<why>)" — the file is not one clear-signed message, gpgv's status
// word (NO_PUBKEY, BADSIG, EXPKEYSIG, ...) or its exit code.
Result<std::string> verified_release_text(std::string_view inrelease, std::string_view keyring,
                                          const std::string& work_folder);

}  // namespace kroa
