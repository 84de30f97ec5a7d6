#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "base/sha256.hpp"
#include "base/text.hpp"
#include "store/filing.hpp"
#include "store/recording_name.hpp"
#include "store/register.hpp"
#include "support/repeat_text.hpp"
#include "support/store_support.hpp"

namespace kroa {
namespace {

using test_support::read_file;
using test_support::rep;
using test_support::ScopedEnv;
using test_support::StoreEnv;
using test_support::write_file;
namespace fs = std::filesystem;

// Romania's zone, written out so no zone database is needed.
struct ScopedTz {
    ScopedEnv tz{"TZ", std::string("EET-2EEST,M3.5.0/3,M10.5.0/4")};
    ScopedTz() { ::tzset(); }
    ~ScopedTz() { ::tzset(); }
};

constexpr int64_t kExampleTime = 1'709'985'787'000;  // 2024-03-09 14:03:07 in Romania

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

int64_t mtime_ms(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

struct FilingEnv : StoreEnv {
    ScopedTz tz;
    StoreHandle store = load();
    fs::path inbox = dir / "Kroa";
    Device phone;
    int staged = 0;

    FilingEnv() {
        store->state.lock()->settings.inbox = inbox.string();
        Hello h;
        h.id = "telefon-ana";
        h.key = "cheie-0123456789";
        h.nume = "Ana";
        register_phone(*store, h, clock);
        phone = *find_device(*store, "telefon-ana");
    }
    // A finished upload in the staging folder; returns its hash and path.
    std::pair<std::string, fs::path> stage(const std::string& content) {
        const std::string sha = sha256_hex(content);
        const fs::path p = partial_upload_path(*store, sha);
        fs::create_directories(p.parent_path());
        write_file(p, content);
        return {sha, p};
    }
    Result<fs::path> file_upload(const std::string& content, const std::string& sent_name, int64_t time_ms) {
        auto [sha, path] = stage(content);
        return file_recording(*store, phone, sha, path, sent_name, time_ms, content.size(), clock);
    }
};

TEST(StoreFileRecording, StagingPath) {
    FilingEnv env;
    const std::string sha = rep("ab", 32);
    EXPECT_EQ(partial_upload_path(*env.store, sha), env.inbox / ".kroa-partial" / (sha + ".part"));
    EXPECT_FALSE(fs::exists(env.inbox));  // nothing is created
}

TEST(StoreFileRecording, NamesDayFolderTimeAndRecords) {
    FilingEnv env;
    env.clock.set_wall(kExampleTime + 120'000);
    const fs::path day = env.inbox / "2024-03-09";
    const std::string wants[] = {"14-03-07_Ana_12s_v71.wav", "14-03-07_Ana_12s_v71 (2).wav",
                                 "14-03-07_Ana_12s_v71 (3).wav"};
    std::vector<std::string> hashes;
    uint64_t bytes = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string content = "RIFF inregistrarea " + std::to_string(i);
        const std::string sha = sha256_hex(content);
        EXPECT_FALSE(is_received(*env.store, sha));
        auto filed = env.file_upload(content, "20240309_12s_v71.wav", kExampleTime);
        ASSERT_TRUE(filed.ok()) << filed.error();
        EXPECT_EQ(*filed, day / wants[i]);
        EXPECT_EQ(read_file(*filed), content);
        EXPECT_EQ(mtime_ms(*filed), kExampleTime);
        EXPECT_TRUE(is_received(*env.store, sha));
        hashes.push_back(sha);
        bytes += content.size();
        // primite.txt gains exactly this one line.
        EXPECT_EQ(lines_of(read_file(env.file("primite.txt"))), hashes);
    }
    // The day view reads the names back, clash suffix and all.
    const auto parsed = parse_recording_name(wants[2]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->telefon, "Ana");
    EXPECT_EQ(parsed->ora, "14:03:07");
    EXPECT_EQ(parsed->durata, 12u);
    EXPECT_EQ(parsed->varf, 71u);

    const Device d = *find_device(*env.store, "telefon-ana");
    EXPECT_EQ(d.fisiere, 3u);
    EXPECT_EQ(d.octeti, bytes);
    EXPECT_EQ(d.ultima_data, env.clock.now_ms());
    EXPECT_EQ(*read_devices(read_file(env.file("telefoane.json"))), devices_snapshot(*env.store));
    EXPECT_TRUE(fs::is_empty(env.inbox / ".kroa-partial"));
}

TEST(StoreFileRecording, ImplausibleTimesFileUnderTheTimeOfReceipt) {
    FilingEnv env;
    // The clock reads 2023-11-14 22:13:20 UTC: already the 15th in Romania.
    const int64_t now = env.clock.now_ms();
    const int64_t day = 86'400'000;
    struct Case {
        const char* what;
        int64_t time;
        std::string folder, name;
        int64_t mtime;
    } cases[] = {
        {"1970", 0, "2023-11-15", "00-13-20_Ana_1s_v1.wav", now},
        {"before 1970", -1, "2023-11-15", "00-13-20_Ana_1s_v1 (2).wav", now},
        {"next year", now + 365 * day, "2023-11-15", "00-13-20_Ana_1s_v1 (3).wav", now},
        {"tomorrow", now + day - 1000, "2023-11-16", "00-13-19_Ana_1s_v1.wav", now + day - 1000},
        {"an hour ago", now - 3'600'000, "2023-11-14", "23-13-20_Ana_1s_v1.wav", now - 3'600'000},
    };
    int i = 0;
    for (const auto& c : cases) {
        auto filed = env.file_upload("continut " + std::to_string(i++), "x_1s_v1.wav", c.time);
        ASSERT_TRUE(filed.ok()) << c.what << ": " << filed.error();
        EXPECT_EQ(*filed, env.inbox / c.folder / c.name) << c.what;
        EXPECT_EQ(mtime_ms(*filed), c.mtime) << c.what;
    }
}

TEST(StoreFileRecording, LongRomanianPhoneFileName) {
    FilingEnv env;
    ASSERT_TRUE(*rename_device(*env.store, "telefon-ana", rep("\U0001F4F1", 40)));  // 30 four-byte characters
    env.phone = *find_device(*env.store, "telefon-ana");
    const std::string sent = "20231114_" + rep("\u0219\u021b\u0103\u00ee\u00e2", 38) + "_12s_v71.wav";
    ASSERT_EQ(char_count(sent), 211u);
    auto filed = env.file_upload("lung", sent, env.clock.now_ms());
    ASSERT_TRUE(filed.ok()) << filed.error();
    const std::string name = filed->filename().string();
    EXPECT_LE(name.size(), kMaxNameBytes);
    EXPECT_TRUE(valid_utf8(name));
    EXPECT_TRUE(name.starts_with("00-13-20_" + rep("\U0001F4F1", 30) + "_\u0219\u021b")) << name;
    EXPECT_TRUE(name.ends_with(".wav")) << name;
    EXPECT_EQ(read_file(*filed), "lung");
}

TEST(StoreFileRecording, RemovedPhoneChangesNoCountsButTheRegisterIsWritten) {
    FilingEnv env;
    ASSERT_TRUE(*remove_device(*env.store, "telefon-ana"));
    fs::remove(env.file("telefoane.json"));
    auto filed = env.file_upload("dupa", "x_1s_v1.wav", env.clock.now_ms());
    ASSERT_TRUE(filed.ok()) << filed.error();
    EXPECT_EQ(read_file(env.file("telefoane.json")), "[]");
    EXPECT_EQ(lines_of(read_file(env.file("primite.txt"))).size(), 1u);
}

TEST(StoreFileRecording, FailuresLeaveTheStagingFileAndRecordNothing) {
    FilingEnv env;
    auto [sha, staged] = env.stage("ramane");
    // The day folder's place is taken by a file.
    fs::create_directories(env.inbox);
    write_file(env.inbox / "2023-11-15", "");
    auto no_folder = file_recording(*env.store, env.phone, sha, staged, "x_1s_v1.wav", env.clock.now_ms(), 6, env.clock);
    ASSERT_FALSE(no_folder.ok());
    EXPECT_TRUE(no_folder.error().ends_with("(os error 20)")) << no_folder.error();

    auto no_source = file_recording(*env.store, env.phone, sha, env.inbox / "lipsa.part", "x_1s_v1.wav",
                                    env.clock.now_ms() - 86'400'000, 6, env.clock);
    ASSERT_FALSE(no_source.ok());
    EXPECT_EQ(no_source.error(), "No such file or directory (os error 2)");

    EXPECT_EQ(read_file(staged), "ramane");
    EXPECT_FALSE(is_received(*env.store, sha));
    EXPECT_FALSE(fs::exists(env.file("primite.txt")));
    EXPECT_EQ(find_device(*env.store, "telefon-ana")->fisiere, 0u);
}

TEST(StoreFileRecording, ParallelFilingsOfCollidingNamesLoseNothing) {
    FilingEnv env;
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::vector<std::pair<std::string, fs::path>>> work(kThreads);
    uint64_t bytes = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            const std::string content = "inregistrare " + std::to_string(t) + "/" + std::to_string(i);
            bytes += content.size();
            work[t].push_back(env.stage(content));
        }
    const int64_t when = env.clock.now_ms() - 1000;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (const auto& [sha, path] : work[t]) {
                const uint64_t size = fs::file_size(path);
                if (!file_recording(*env.store, env.phone, sha, path, "20231114_5s_v9.wav", when, size, env.clock).ok())
                    ++failures[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);

    const fs::path day = env.inbox / "2023-11-15";
    std::set<std::string> names, hashes_on_disk;
    for (const auto& e : fs::directory_iterator(day)) {
        names.insert(e.path().filename().string());
        hashes_on_disk.insert(sha256_hex(read_file(e.path())));
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_TRUE(names.contains("00-13-19_Ana_5s_v9.wav"));
    EXPECT_TRUE(names.contains("00-13-19_Ana_5s_v9 (200).wav"));

    const auto listed = lines_of(read_file(env.file("primite.txt")));
    const std::set<std::string> listed_once(listed.begin(), listed.end());
    EXPECT_EQ(listed.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(listed_once, hashes_on_disk);  // every hash, each once

    const Device d = *find_device(*env.store, "telefon-ana");
    EXPECT_EQ(d.fisiere, static_cast<uint64_t>(kThreads * kEach));
    EXPECT_EQ(d.octeti, bytes);
    EXPECT_EQ(*read_devices(read_file(env.file("telefoane.json"))), devices_snapshot(*env.store));
}

}  // namespace
}  // namespace kroa
