// Replacing a file so that a crash leaves either the old or the new content, never half.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

// Who may read the written file: Private files (settings, register, keys) are 0600 whatever
// the umask; Normal files follow the umask.
enum class FileAccess { Normal, Private };

// The temporary beside a target: the last extension replaced by "tmp" (setari.json gives
// setari.tmp; a name without extension gets ".tmp").
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes all the bytes to an open descriptor, resuming after interruptions; the system's
// text on failure.
Status write_all_fd(int fd, std::string_view bytes);

// Writes the bytes to the temporary (created or emptied), flushes them to the disk and moves
// the temporary over the target. Error: the system's text. On failure the temporary stays
// and the next call empties and reuses it.
Status write_file_replace(const std::filesystem::path& target, std::string_view bytes,
                          FileAccess access = FileAccess::Normal);

// Keeps a file that could not be used, so that defaults or a new file can take its name
// without losing it: renames it to "<name>.<mark>-<now_ms>" ("stricat": damaged). Result:
// the new path; error: the system's text (the file then stays where it is).
Result<std::filesystem::path> set_aside_unusable(const std::filesystem::path& file, int64_t now_ms,
                                                 std::string_view mark = "stricat");

}  // namespace kroa
