// A day folder's note.json as the notes read it. A readable one is written back the same;
// a damaged one is set aside byte for byte before a new note is saved, never overwritten.
#include <filesystem>

#include "fuzz_check.hpp"
#include "store/notes.hpp"
#include "support/clock_fake.hpp"
#include "support/day_fixture.hpp"
#include "support/store_inbox_support.hpp"

namespace {

namespace fs = std::filesystem;

struct World {
    kroa::test_support::TempDir dir;
    kroa::test_support::FakeClock clock{1'700'000'000'123};
    kroa::StoreHandle store = kroa::test_support::store_with_inbox(dir.path(), clock);
    std::string day = (dir / "Kroa/2024-03-09").string();
    World() { kroa::test_support::put_file(day + "/14-03-07_Ana_12s_v71.wav", "RIFF"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    static World w;
    const std::string_view text = fuzz::bytes(data, size);
    for (const auto& e : fs::directory_iterator(w.day))
        if (e.path().filename() != "14-03-07_Ana_12s_v71.wav") fs::remove(e.path());
    test_support::put_file(w.day + "/note.json", std::string(text));

    const LoadedNotes loaded = load_notes_checked(w.day);
    if (!loaded.damaged) {
        fuzz::require(read_json_text<NoteMap>(notes_to_json(loaded.notes)).ok(), "written notes read back");
        test_support::put_file(w.day + "/note.json", notes_to_json(loaded.notes));
        const LoadedNotes again = load_notes_checked(w.day);
        fuzz::require(!again.damaged && again.notes == loaded.notes, "written notes read back the same");
    } else {
        fuzz::require(loaded.notes.empty(), "a damaged file gives no notes");
    }

    const Result<std::string> set =
        set_recording_note(*w.store, w.day + "/14-03-07_Ana_12s_v71.wav", "usa", w.clock);
    fuzz::require(set.ok() && *set == "usa", "a note is saved whatever note.json held");
    NoteMap want = loaded.notes;
    want["14-03-07_Ana_12s_v71.wav"] = "usa";
    fuzz::require(load_notes(w.day) == want, "the new note joins the notes that were read");
    if (loaded.damaged) {
        const std::string aside = w.day + "/note.json.stricat-" + std::to_string(w.clock.now_ms());
        fuzz::require(test_support::read_file(aside) == text, "a damaged note.json is kept aside as it was");
    }
    return 0;
}
