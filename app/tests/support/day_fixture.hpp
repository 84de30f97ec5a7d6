// Folders and files for the recordings-folder tests and benchmarks.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"

namespace kroa::test_support {

// Writes bytes to path, creating the parent folders.
inline void put_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// GLib reads HOME and XDG_DATA_HOME once per process, so a test of the user's Trash runs its
// GLib part in a re-executed child (a "threadsafe" death test) that finds the folder the
// parent made through KROA_GLIB_TEST_HOME. HOME and XDG_DATA_HOME (HOME/data) point there.
class GlibHome {
public:
    GlibHome() {
        if (const char* given = std::getenv("KROA_GLIB_TEST_HOME")) {
            path_ = given;
            child_ = true;
        } else {
            owned_ = std::make_unique<TempDir>();
            path_ = std::filesystem::canonical(owned_->path()).string();
        }
        pass_ = std::make_unique<ScopedEnv>("KROA_GLIB_TEST_HOME", path_);
        home_ = std::make_unique<ScopedEnv>("HOME", path_);
        data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", data());
    }
    const std::string& path() const { return path_; }
    std::string data() const { return path_ + "/data"; }
    std::string trash_files() const { return data() + "/Trash/files"; }
    std::string trash_info() const { return data() + "/Trash/info"; }
    // In the re-executed child the parent has already built everything.
    bool in_child() const { return child_; }

private:
    std::unique_ptr<TempDir> owned_;
    std::string path_;
    bool child_ = false;
    std::unique_ptr<ScopedEnv> pass_, home_, data_;
};

// The day folder name `offset` days after 1 January of `year`.
inline std::string day_name(int year, int offset) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mday = 1 + offset;
    t.tm_hour = 12;
    std::mktime(&t);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &t);
    return day;
}

// A recordings folder like a year of use: `days` day folders from 2023-01-01, each with
// `per_day` recordings spread over three sources, their labels, a few notes, one level log
// per source (a row per minute) and a few camera clips.
inline void make_day_tree(const std::string& inbox, int days, int per_day) {
    const char* sources[] = {"Ana", "Bogdan", "PC"};
    std::string level_log = "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n";
    for (int m = 0; m < 1440; ++m) {
        char row[64];
        std::snprintf(row, sizeof row, "%02d:%02d;%d;%d;%d\r\n", m / 60, m % 60, m % 61, m % 90, m % 600);
        level_log += row;
    }
    for (int d = 0; d < days; ++d) {
        const std::string folder = inbox + "/" + day_name(2023, d);
        std::filesystem::create_directories(folder);
        std::string labels = "{";
        std::string notes = "{";
        for (int r = 0; r < per_day; ++r) {
            int sec = r * 86399 / per_day;
            char name[96];
            std::snprintf(name, sizeof name, "%02d-%02d-%02d_%s_%ds_v%d.wav", sec / 3600, sec / 60 % 60, sec % 60,
                          sources[r % 3], 1 + r % 30, 40 + r % 60);
            put_file(folder + "/" + name, std::string(static_cast<size_t>(r % 7), 'x'));
            if (r) labels += ',';
            labels += "\"" + std::string(name) +
                      "\":{\"v\":1,\"marime\":" + std::to_string(r % 7) +
                      ",\"n\":12,\"g\":{\"caine\":[0,4],\"cantec\":[0,2],\"copil\":[1,31],\"muzica\":[0,7],"
                      "\"pisica\":[0,0],\"tv\":[0,3],\"usa\":[1,40],\"voce\":[5,88]},\"conv\":4,\"media\":0,"
                      "\"top\":[[\"Speech\",58],[\"Conversation\",21],[\"Door\",9]]}";
            if (r % 25 == 0) notes += std::string(notes.size() > 1 ? ",\n" : "\n") + "  \"" + name + "\": \"nota " +
                                      std::to_string(r) + "\"";
        }
        put_file(folder + "/etichete.json", labels + "}");
        put_file(folder + "/note.json", notes + "\n}");
        for (const char* s : sources) put_file(folder + "/niveluri_" + s + ".csv", level_log);
        for (int c = 0; c < 3; ++c)
            put_file(folder + "/" + std::to_string(10 + c) + "-00-00_Camera_12s_m5.mp4", "mp4");
    }
}

}  // namespace kroa::test_support
