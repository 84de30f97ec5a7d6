// Filing finished recordings and clips into the recordings folder: day folders named by the
// local date, names from the local time of day and the source, and a move that never
// replaces a file already there (a clash gets " (2)", " (3)", … instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace kroa {

class Store;
struct Device;

// The longest file name Linux accepts, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// The staging folder of unfinished files inside the recordings folder.
inline constexpr std::string_view kStagingFolder = ".kroa-partial";

// `base` for k <= 1, else stem + " (k)" + extension, the base split at its last "." (no "."
// leaves an empty extension). Either way the stem is cut at a character boundary so that the
// whole name fits in kMaxNameBytes.
std::string numbered_name(std::string_view base, unsigned k);

// Moves the file `from` into `folder` under numbered_name(base_name, 1), or under the first
// of numbered_name(base_name, 2), (…, 3), … that is free. An existing entry of any kind is
// never replaced, also when another thread or process takes a name at the same moment.
// Result: the final path; error: the system's text of the first failure other than a clash.
Result<std::filesystem::path> move_no_replace_numbered(const std::filesystem::path& from,
                                                       const std::filesystem::path& folder,
                                                       std::string_view base_name);

// A phone's clock is not trusted: a recording time before 2000-01-01 UTC, or more than one
// day after the moment of receipt, becomes the moment of receipt.
int64_t plausible_recording_time(int64_t time_ms, int64_t received_ms);

// "%Y-%m-%d" of a local time: the name of that day's folder.
std::string day_folder_name(const std::tm& local);

// Creates inbox/day with its missing parents. Result: the folder; error: the system's text.
Result<std::filesystem::path> make_day_folder(const std::filesystem::path& inbox, std::string_view day);

// The name a phone's upload is filed under, before any clash suffix: "%H-%M-%S" of the
// recording's local time, "_", the phone's name, "_", and what follows the first "_" of the
// phone's own file name (made safe, at most 80 characters); the whole made safe with the
// limit 180. The move cuts it further when it is longer than kMaxNameBytes.
std::string phone_recording_name(const std::tm& local, std::string_view phone_name,
                                 std::string_view phone_file_name);

// Sets a file's last-modified time (times before 1970 give 1970); failures are ignored.
void set_modified_time(const std::filesystem::path& path, int64_t time_ms);

// Phone uploads.

// Where the upload with this SHA-256 text grows: <inbox>/.kroa-partial/<sha256>.part.
// Creates nothing; callers pass only 64 hex digits.
std::filesystem::path partial_upload_path(Store& store, std::string_view sha256);

// Whether an upload with this SHA-256 text was already filed (exact text match).
bool is_received(Store& store, std::string_view sha256);

// Files a finished, verified upload: the staging file is moved into the day folder of the
// recording's local time (plausible_recording_time against the clock) under
// phone_recording_name and a free " (k)", and gets the recording time as its last-modified
// time. Then, under the store lock, the hash joins the received index and primite.txt, and
// the phone's fisiere, octeti and ultima_data change (when it is still registered) and
// telefoane.json is written. Result: the filed path. Error: the system's text when the day
// folder cannot be made or the file cannot be moved; the staging file then stays and nothing
// is recorded. Failures to write primite.txt or telefoane.json are not reported: the file is
// filed and memory holds the change.
Result<std::filesystem::path> file_recording(Store& store, const Device& phone, std::string_view sha256,
                                             const std::filesystem::path& staging,
                                             std::string_view phone_file_name, int64_t time_ms,
                                             uint64_t size, const Clock& clock);

namespace detail {
// How the no-replace move is made: the rename that refuses to replace, or a hard link then
// removal of the source (for file systems without the former). Chosen automatically in
// move_no_replace_numbered; tests pick one.
enum class NoReplaceMove { Rename, Link };
Result<std::filesystem::path> move_no_replace_numbered(const std::filesystem::path& from,
                                                       const std::filesystem::path& folder,
                                                       std::string_view base_name,
                                                       NoReplaceMove method);
}  // namespace detail

}  // namespace kroa
