// A store in a temporary data folder for the phone server's tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "store/store.hpp"
#include "support/clock_fake.hpp"
#include "support/secret_box_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa::test_support {

struct TempStore {
    TempDir dir;
    std::filesystem::path root = dir.path();
    // 2024-06-02 12:00 UTC, a day after the recordings the tests send.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'717'329'600'000);
    StoreHandle store = load_store(root / "date", std::make_shared<MemorySecretBox>(), *clock);

    std::filesystem::path data() const { return store->data_folder; }
    std::string file(const char* name) const { return (store->data_folder / name).string(); }
};

}  // namespace kroa::test_support
