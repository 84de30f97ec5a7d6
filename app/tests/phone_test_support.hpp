// A store in a temporary data folder for the phone server's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "platform/secret_box.hpp"
#include "store/store.hpp"

namespace kroa::test {

struct TempStore {
    std::filesystem::path root;
    // 2024-06-02 12:00 UTC, a day after the recordings the tests send.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'717'329'600'000);
    StoreHandle store;

    TempStore() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kroa-phone-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        store = load_store(root / "date", std::make_shared<MemorySecretBox>(), *clock);
    }
    ~TempStore() { std::filesystem::remove_all(root); }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    std::filesystem::path data() const { return store->data_folder; }
    std::string file(const char* name) const { return (store->data_folder / name).string(); }
};

}  // namespace kroa::test
