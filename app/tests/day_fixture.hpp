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
#include <stdexcept>
#include <string>

namespace kroa::dayfix {

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/kroa-test-XXXXXX";
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(templ).string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Writes bytes to path, creating the parent folders.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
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
    std::tm date{};
    date.tm_year = 123;
    date.tm_mday = 1;
    date.tm_hour = 12;
    for (int d = 0; d < days; ++d) {
        std::tm t = date;
        t.tm_mday += d;
        std::mktime(&t);
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", &t);
        const std::string folder = inbox + "/" + day;
        std::filesystem::create_directories(folder);
        std::string labels = "{";
        std::string notes = "{";
        for (int r = 0; r < per_day; ++r) {
            int sec = r * 86399 / per_day;
            char name[96];
            std::snprintf(name, sizeof name, "%02d-%02d-%02d_%s_%ds_v%d.wav", sec / 3600, sec / 60 % 60, sec % 60,
                          sources[r % 3], 1 + r % 30, 40 + r % 60);
            write_file(folder + "/" + name, std::string(static_cast<size_t>(r % 7), 'x'));
            if (r) labels += ',';
            labels += "\"" + std::string(name) +
                      "\":{\"v\":1,\"marime\":" + std::to_string(r % 7) +
                      ",\"n\":12,\"g\":{\"caine\":[0,4],\"cantec\":[0,2],\"copil\":[1,31],\"muzica\":[0,7],"
                      "\"pisica\":[0,0],\"tv\":[0,3],\"usa\":[1,40],\"voce\":[5,88]},\"conv\":4,\"media\":0,"
                      "\"top\":[[\"Speech\",58],[\"Conversation\",21],[\"Door\",9]]}";
            if (r % 25 == 0) notes += std::string(notes.size() > 1 ? ",\n" : "\n") + "  \"" + name + "\": \"nota " +
                                      std::to_string(r) + "\"";
        }
        write_file(folder + "/etichete.json", labels + "}");
        write_file(folder + "/note.json", notes + "\n}");
        for (const char* s : sources) write_file(folder + "/niveluri_" + s + ".csv", level_log);
        for (int c = 0; c < 3; ++c)
            write_file(folder + "/" + std::to_string(10 + c) + "-00-00_Camera_12s_m5.mp4", "mp4");
    }
}

}  // namespace kroa::dayfix
