// Unpacking an update package (a .tar.gz of an installed Kroa) into a new folder, refusing
// what could reach outside it: absolute paths, "..", links that point out of the folder or
// through which a later entry would be written, hard links, devices, pipes and sockets.
// Names may begin with "./" and the root folder may come as an entry of its own, as
// `tar -C root -czf pkg.tar.gz .` writes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

struct UnpackLimits {
    std::size_t max_total_bytes = std::size_t{1} << 30;  // all files together
    std::size_t max_entries = 100'000;
};

// The executable every package holds, relative to its root, and its program and window
// modules beside it.
inline constexpr std::string_view kPackageProgram = "bin/kroa";
inline constexpr std::string_view kPackageModules[] = {"bin/kroa-program.so", "bin/kroa-window.so"};

// Creates `folder` (its parent must exist) and unpacks into it. Errors:
// "actualizare|pachet nevalid (<what>)" for a refused or unreadable archive or one without
// an executable bin/kroa or without one of its modules ("bin/kroa-program.so lipseste"),
// "actualizare|pachet prea mare", or the system's text. After a failure the folder is partly
// filled; the caller removes it.
Status unpack_update_package(std::string_view tar_gz, const std::string& folder, const UnpackLimits& limits);

}  // namespace kroa
