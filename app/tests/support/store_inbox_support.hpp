// A store whose recordings folder is a fresh temporary folder.
#pragma once

#include <memory>
#include <string>

#include "store/store.hpp"
#include "support/day_fixture.hpp"
#include "support/secret_box_fake.hpp"

namespace kroa::test_support {

// The data folder and the recordings folder live under `root`; a later load of the same
// data folder finds the same recordings folder in setari.json.
inline StoreHandle store_with_inbox(const std::string& root, const Clock& clock) {
    auto store = load_store(root + "/data-folder", std::make_shared<MemorySecretBox>(), clock);
    const std::string inbox = root + "/Kroa";
    (void)change_settings(*store, [&](Settings& s) { s.inbox = inbox; });
    return store;
}

}  // namespace kroa::test_support
