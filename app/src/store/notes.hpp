// Notes on recordings and clips: one note.json per day folder, file name → note text.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace kroa {

class Store;

using NoteMap = std::map<std::string, std::string>;  // file name → note, byte order of names

inline constexpr std::size_t kNoteMaxChars = 120;

struct LoadedNotes {
    NoteMap notes;
    // note.json is there but could not be read or is not a map of texts: its content would
    // be lost by the next save unless it is first put aside.
    bool damaged = false;
};

LoadedNotes load_notes_checked(const std::string& folder);
// The folder's notes; empty when note.json is missing or cannot be read.
NoteMap load_notes(const std::string& folder);

// note.json's bytes: "{}" for no notes, else one member per line, two-space indent.
std::string notes_to_json(const NoteMap& notes);

// Replaces the folder's note.json through note.tmp. Error: the system's text.
Status save_notes(const std::string& folder, const NoteMap& notes);

// Renames a damaged note.json to note.json.stricat-<ms> so the next save does not lose it.
Status set_damaged_notes_aside(const std::string& folder, int64_t now_ms);

// Sets (or, for a text that normalises to nothing, removes) the note of the recording or
// clip at `cale`, holding the store lock from the reading of note.json to its replacement.
// Gives the note as stored, or "fisier necunoscut" for a path the media rule refuses, or
// the system's text when note.json cannot be written. A note.json that cannot be read is
// first set aside, never overwritten.
Result<std::string> set_recording_note(Store& store, std::string_view cale, std::string_view text,
                                       const Clock& clock);

// White space runs become one blank, none at the ends; at most 120 characters.
std::string normalize_note(std::string_view text);

}  // namespace kroa
