#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "store/days.hpp"
#include "store/level_row.hpp"
#include "store/levels.hpp"
#include "support/repeat_text.hpp"
#include "support/store_support.hpp"

namespace kroa {
namespace {

using test_support::read_file;
using test_support::rep;
using test_support::StoreEnv;
using test_support::write_file;
namespace fs = std::filesystem;

const std::string kHeader = "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n";

TEST(StoreLevels, RowsKeptAsSentOrDropped) {
    struct Case {
        std::string line;
        bool kept;
    } cases[] = {
        {"07:05;40;62;12", true},
        {"7:5;+40;62;12", true},
        {"12:30;1;1;1;extra", true},  // kept whole
        {"12:30;250;300;900", true},  // kept as sent, clamped only when read
        {" \t08:00;1;2;3\u00a0", true},  // trimmed
        {"0:0;0;0;0", true},
        {"23:59;4294967295;1;1", true},
        {"24:00;1;1;1", false},
        {"12:60;1;1;1", false},
        {"12:;1;1;1", false},
        {":30;1;1;1", false},
        {"12:30;1;1", false},
        {"12:30; 1;1;1", false},  // a blank inside a field
        {"12:30;-1;1;1", false},
        {"12:30;+;1;1", false},
        {"12:30;4294967296;1;1", false},
        {"ora;nivel_mediu;nivel_maxim;zecimi_peste_prag", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const LevelLog log = level_log_text(c.line);
        EXPECT_EQ(log.rows, c.kept ? 1u : 0u) << c.line;
        EXPECT_EQ(log.text, c.kept ? kHeader + trim_ws(c.line) + "\r\n" : kHeader) << c.line;
    }
    EXPECT_EQ(*parse_level_row("12:30;250;300;900"), (LevelPoint{750, 100, 100, 600}));
}

TEST(StoreLevels, LineEnds) {
    // "\r\n" and "\n" alike, a last line without an end, blank and bad lines between.
    const LevelLog log = level_log_text("07:05;40;62;12\r\n\nnu\r\n07:06;41;63;0\n\r\n07:07;1;2;3");
    EXPECT_EQ(log.rows, 3u);
    EXPECT_EQ(log.text, kHeader + "07:05;40;62;12\r\n07:06;41;63;0\r\n07:07;1;2;3\r\n");
    EXPECT_EQ(level_log_text("").text, kHeader);
    EXPECT_EQ(level_log_text("\n\n").rows, 0u);
}

TEST(StoreLevels, LogNames) {
    EXPECT_EQ(level_log_name("Ana"), "niveluri_Ana.csv");
    EXPECT_EQ(level_log_name("Buc\u0103t\u0103rie mic\u0103"), "niveluri_Buc\u0103t\u0103rie mic\u0103.csv");
    // A name from a hand-edited register: made safe, cut to 80 characters, then to the byte limit.
    EXPECT_EQ(level_log_name("a/b" + rep("x", 100)), "niveluri_a_b" + rep("x", 64) + ".csv");
    const std::string wide = level_log_name(rep("\U0001F4F1", 70));
    EXPECT_LE(wide.size(), 255u);
    EXPECT_TRUE(valid_utf8(wide));
    EXPECT_TRUE(wide.ends_with(".csv"));
}

struct LevelsEnv : StoreEnv {
    StoreHandle store = load();
    fs::path inbox = dir / "Kroa";
    Device phone;
    LevelsEnv() {
        store->state.lock()->settings.inbox = inbox.string();
        phone.id = "telefon-ana";
        phone.nume = "Ana";
    }
};

TEST(StoreLevels, WritePhoneLevelsReplacesTheDaysLog) {
    LevelsEnv env;
    auto first = write_phone_levels(*env.store, env.phone, "2024-03-09", "07:05;40;62;12\n07:06;41;63;0\n24:00;1;1;1");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, 2u);
    const fs::path log = env.inbox / "2024-03-09" / "niveluri_Ana.csv";
    EXPECT_EQ(read_file(log), kHeader + "07:05;40;62;12\r\n07:06;41;63;0\r\n");

    auto second = write_phone_levels(*env.store, env.phone, "2024-03-09", "08:00;1;2;3");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, 1u);
    EXPECT_EQ(read_file(log), kHeader + "08:00;1;2;3\r\n");

    auto none = append_phone_levels(*env.store, env.phone, "2024-03-09", "nimic\n");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, 0u);
    EXPECT_EQ(read_file(log), kHeader);
    EXPECT_FALSE(fs::exists(env.inbox / "2024-03-09" / "niveluri_Ana.tmp"));
}

TEST(StoreLevels, WrittenLogShowsInTheDayView) {
    LevelsEnv env;
    env.phone.nume = "Buc\u0103t\u0103rie mic\u0103";
    ASSERT_TRUE(write_phone_levels(*env.store, env.phone, "2024-03-09", "7:5;+40;62;12\r\n12:30;250;300;900\n").ok());
    const DayView view = day_data_command(*env.store, "2024-03-09");
    ASSERT_EQ(view.niveluri.size(), 1u);
    EXPECT_EQ(view.niveluri[0].telefon, env.phone.nume);
    EXPECT_EQ(view.niveluri[0].puncte, (std::vector<LevelPoint>{{425, 40, 62, 12}, {750, 100, 100, 600}}));
}

TEST(StoreLevels, BadDayWritesNothing) {
    LevelsEnv env;
    for (const char* day : {"2024-3-9", "2024-13-01", "2024-02-30", "2023-02-29", "", "2024-03-09 ", "2024/03/09"}) {
        auto r = write_phone_levels(*env.store, env.phone, day, "07:05;40;62;12");
        ASSERT_FALSE(r.ok()) << day;
        EXPECT_EQ(r.error(), "zi invalida") << day;
    }
    EXPECT_FALSE(fs::exists(env.inbox));
    EXPECT_TRUE(write_phone_levels(*env.store, env.phone, "2024-02-29", "07:05;40;62;12").ok());
}

TEST(StoreLevels, WriteFailuresGiveTheSystemText) {
    LevelsEnv env;
    fs::create_directories(env.inbox);
    write_file(env.inbox / "2024-03-10", "");
    auto no_folder = write_phone_levels(*env.store, env.phone, "2024-03-10", "07:05;40;62;12");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error(), "Not a directory (os error 20)");

    ASSERT_TRUE(write_phone_levels(*env.store, env.phone, "2024-03-09", "07:05;40;62;12").ok());
    fs::create_directory(env.inbox / "2024-03-09" / "niveluri_Ana.tmp");
    auto blocked = write_phone_levels(*env.store, env.phone, "2024-03-09", "08:00;1;2;3");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_file(env.inbox / "2024-03-09" / "niveluri_Ana.csv"), kHeader + "07:05;40;62;12\r\n");
}

}  // namespace
}  // namespace kroa
