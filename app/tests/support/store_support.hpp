// A store in a private HOME with a fake clock and an in-memory secret box.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "store/settings.hpp"
#include "store/store.hpp"
#include "support/clock_fake.hpp"
#include "support/secret_box_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa::test_support {

struct StoreEnv {
    TempDir dir;
    ScopedEnv home{"HOME", (dir / "home").string()};
    ScopedEnv profile{"USERPROFILE", std::nullopt};
    FakeClock clock{1'700'000'000'123};
    std::shared_ptr<MemorySecretBox> box = std::make_shared<MemorySecretBox>();

    std::filesystem::path folder() const { return dir / "home" / ".local" / "share" / "com.dalvorn.kroa"; }
    std::filesystem::path file(const std::string& name) const { return folder() / name; }
    StoreHandle load() { return load_store(folder(), box, clock); }
    void put(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(folder());
        write_file(file(name), bytes);
    }
    // setari.json as a reader finds it, tokens opened.
    Settings settings_in_file() {
        auto read = read_settings_text(read_file(file("setari.json")));
        EXPECT_TRUE(read.ok()) << read.error();
        if (!read) return Settings{};
        for (std::string* t : {&read->tunel_token, &read->cf_token}) *t = *box->unprotect(*t);
        return *read;
    }
};

}  // namespace kroa::test_support
