// The shared store: the data folder, and behind one lock the settings, the phone register
// and the index of received recordings. Created once at start by load_store and shared by
// handle; readers take copies, writers change a value under the lock and release it.
//
// Operations live in free functions taking Store&, one file per area (settings changes,
// web accounts, the phone register, filing, notes), all going through `state`.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "platform/secret_box.hpp"
#include "store/records.hpp"
#include "store/settings.hpp"

namespace kroa {

// The store's own files in the data folder.
inline constexpr const char* kDevicesFile = "telefoane.json";
inline constexpr const char* kReceivedFile = "primite.txt";

// What setari.json holds for one token as the store read it. An unchanged token is written
// back exactly so; a protected one that could not be opened (the key file missing,
// unreadable or another) is thus kept, with the settings holding no token, until the user
// gives that token anew.
struct TokenInFile {
    std::string stored;  // the text in the file; empty when there was none
    std::string plain;   // what it opened to; empty when it could not be opened
    std::string eroare;  // why it could not be opened: "cheie|<detail>"; empty when it opened
};

struct StoreState {
    Settings settings;
    std::vector<Device> devices;                // in the order of telefoane.json
    std::unordered_set<std::string> received;  // SHA-256 texts, exact match
    // `received` is what counts; after a failed write primite.txt may lack some of it and
    // is rewritten whole at the next filing and at quit. The failure shows until then.
    bool received_file_stale = false;
    std::string received_file_error;  // "scriere|primite.txt: <system text>"; empty when none
    TokenInFile tunel_token_file;
    TokenInFile cf_token_file;
};

class Store {
public:
    Store(std::filesystem::path folder, StoreState initial, std::shared_ptr<SecretBox> secrets);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Never changes; read without the lock.
    const std::filesystem::path data_folder;
    // One lock over settings, devices and received. Hold it only to copy or change a value
    // (and, for the register, to write telefoane.json); never take another store lock inside.
    Guarded<StoreState> state;

    SecretBox& secrets() const { return *secrets_; }

private:
    friend Status save_settings(Store& store);
    std::shared_ptr<SecretBox> secrets_;
    // Orders whole settings saves, so the file always ends with the state the last save saw.
    std::mutex settings_file_mu_;
};

using StoreHandle = std::shared_ptr<Store>;

// Creates the data folder (0700), reads setari.json (fresh values when missing; a file that
// cannot be read or parsed is first renamed aside to setari.json.stricat-<ms>), moves a
// legacy single web account into the account list, reads telefoane.json (a bad one is set
// aside the same way; the register then starts empty) and primite.txt, and writes
// setari.json back. Never fails.
StoreHandle load_store(const std::filesystem::path& data_folder, std::shared_ptr<SecretBox> secrets,
                       const Clock& clock);

// A token the user gives anew, protected before it replaces the stored one: what setari.json
// is to hold for it (nothing for an empty token). Error "token_nesalvat|<system text>" when
// it cannot be protected: the stored token must then stay exactly as it is.
Result<TokenInFile> seal_new_token(SecretBox& secrets, std::string plain);

// A whole copy of the settings.
Settings settings_snapshot(Store& store);

// Writes setari.json (0600) from the settings as they stand. The store lock is held only to
// copy them; a second lock keeps saves in order. Error: "salvare|<system text>"; the
// settings in memory are never rolled back.
Status save_settings(Store& store);

// The frame of every settings change: change one group of fields under the lock, release
// it, then save. A change that gives a token anew takes the whole StoreState, so it can say
// so (TokenInFile).
template <class F>
Status change_settings(Store& store, F&& change) {
    {
        auto l = store.state.lock();
        if constexpr (std::is_invocable_v<F&, StoreState&>)
            std::forward<F>(change)(*l);
        else
            std::forward<F>(change)(l->settings);
    }
    return save_settings(store);
}

}  // namespace kroa
