// Recordings and clips named by the page or a browser through their full path: the one
// acceptance rule (a recording's or clip's name, inside the recordings folder once every
// link is followed, a regular file), reading them for playback, and moving them to the
// Trash with their notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trash.hpp"

#include "base/result.hpp"
#include "store/sources.hpp"

namespace kroa {

class Store;

// The answer for every path the acceptance rule refuses.
inline constexpr const char* kUnknownFile = "fisier necunoscut";

// The last component of a path, "" when it has none (it ends in ".." or is "/").
std::string last_component(std::string_view path);

// The path's final absolute form: links followed, "." and ".." gone. Nothing when it cannot
// be resolved (missing, no access, a NUL or control character in it).
std::optional<std::string> final_path(std::string_view path);

// Whether the path lies inside the recordings folder `inbox` (the folder itself included):
// both are resolved and compared component by component. Every failure counts as no.
bool resolve_inbox_path(const std::string& inbox, std::string_view path);

enum class MediaKind { Recording, Clip, RecordingOrClip };

// A path that passed the acceptance rule.
struct MediaFile {
    std::string inbox;   // the recordings folder's final absolute form
    std::string final;   // the file's final absolute form
    std::string folder;  // its folder (the day folder)
    std::string name;    // its last component
    std::string source;  // a recording's source; "PC" for a clip
};

// The name given must be of the kind, the path must resolve inside the recordings folder,
// and the resolved file's own name must be of the kind too (the source is read from it).
std::optional<MediaFile> accept_media_path(const std::string& inbox, std::string_view cale, MediaKind kind);

// Opens an accepted file for reading without following a link in its place, and only when
// it is a regular file still inside the recordings folder. Error: "fisier necunoscut", or
// the system's text when the file cannot be opened.
Result<int> open_media_file(const MediaFile& file);

// Whether the accepted file is still a regular file in its place (its name not a link).
bool is_regular_media_file(const MediaFile& file);

// The accepted file of the kind, opened for reading, when its source is allowed ("PC" for
// every clip). Error: "fisier necunoscut" or the system's text.
Result<int> open_allowed_media(const std::string& inbox, std::string_view cale, MediaKind kind,
                               const SourceFilter& allowed_sources);

// The whole recording (a name parse_recording_name accepts) or clip (parse_clip_name), when
// its source is allowed ("PC" for every clip). Error: "fisier necunoscut" or the system's text.
Result<std::string> read_recording_file(const std::string& inbox, std::string_view cale,
                                        const SourceFilter& allowed_sources);
Result<std::string> read_clip_file(const std::string& inbox, std::string_view cale,
                                   const SourceFilter& allowed_sources);

// The same, for the recordings folder of the settings.
bool resolve_inbox_path(Store& store, std::string_view path);
Result<std::string> read_recording_file(Store& store, std::string_view cale, const SourceFilter& allowed_sources);
Result<std::string> read_clip_file(Store& store, std::string_view cale, const SourceFilter& allowed_sources);

// Moves the listed recordings and clips to the Trash and drops their notes. Every path is
// checked first; the first one refused gives "fisier necunoscut: <its file name>" and
// nothing moves. The answer counts the listed files that are gone afterwards; when a file
// could not be moved, the answer is instead the sentence naming it (the notes of the files
// that did move are still dropped).
Result<uint64_t> delete_recordings(Store& store, const std::vector<std::string>& paths,
                                   Trash& trash = *gio_trash());

// The sentence for files the Trash refused: the first refusal's code and their names.
std::string trash_failure_text(int code, const std::vector<std::string>& names);

}  // namespace kroa
