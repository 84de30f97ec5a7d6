#include "store/notes.hpp"

#include <cerrno>
#include <cstdio>

#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/json.hpp"
#include "base/json_fields.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "store/media_files.hpp"
#include "store/store.hpp"

namespace kroa {

namespace {

std::string note_file(const std::string& folder) { return join_path(folder, "note.json"); }

}  // namespace

LoadedNotes load_notes_checked(const std::string& folder) {
    int errnum = 0;
    auto bytes = read_whole_file(note_file(folder), &errnum);
    if (!bytes) return LoadedNotes{{}, errnum != ENOENT};
    auto notes = read_json_text<NoteMap>(*bytes);
    if (!notes) return LoadedNotes{{}, true};
    return LoadedNotes{std::move(*notes), false};
}

NoteMap load_notes(const std::string& folder) { return load_notes_checked(folder).notes; }

std::string notes_to_json(const NoteMap& notes) {
    return dump_pretty(to_text(notes));
}

Status save_notes(const std::string& folder, const NoteMap& notes) {
    return write_file_replace(note_file(folder), notes_to_json(notes));
}

Status set_damaged_notes_aside(const std::string& folder, int64_t now) {
    const std::string from = note_file(folder);
    const std::string to = from + ".stricat-" + std::to_string(now);
    if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) return err(os_error_text(errno));
    return ok_status();
}

Result<std::string> set_recording_note(Store& store, std::string_view cale, std::string_view text,
                                       const Clock& clock) {
    // The checks read the settings under the store lock, so they run before it is taken.
    auto file = accept_media_path(settings_snapshot(store).inbox, cale, MediaKind::RecordingOrClip);
    if (!file || !is_regular_media_file(*file)) return err(kUnknownFile);
    const std::string note = normalize_note(text);

    auto lock = store.state.lock();
    LoadedNotes loaded = load_notes_checked(file->folder);
    if (loaded.damaged)
        if (auto s = set_damaged_notes_aside(file->folder, clock.now_ms()); !s) return err(s.error());
    if (note.empty())
        loaded.notes.erase(file->name);
    else
        loaded.notes[file->name] = note;
    if (auto s = save_notes(file->folder, loaded.notes); !s) return err(s.error());
    return note;
}

std::string normalize_note(std::string_view text) {
    std::string joined;
    std::string word;
    size_t pos = 0;
    auto flush = [&] {
        if (word.empty()) return;
        if (!joined.empty()) joined += ' ';
        joined += word;
        word.clear();
    };
    while (pos < text.size()) {
        size_t start = pos;
        char32_t c = next_char(text, pos);
        if (is_white_space(c))
            flush();
        else
            word.append(text.substr(start, pos - start));
    }
    flush();
    return collect_limited_chars(joined, kNoteMaxChars);
}

}  // namespace kroa
