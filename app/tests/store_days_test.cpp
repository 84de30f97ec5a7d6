#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/days.hpp"
#include "store/label_cache.hpp"
#include "support/day_fixture.hpp"

namespace kroa {
namespace {

using test_support::TempDir;
using test_support::put_file;

const char* const kLabels =
    R"({"10-00-00_ana_3s_v30.wav":{"v":1,"marime":3,"n":4,"g":{},"conv":0,"media":0,"top":[]},)"
    R"("14-03-07_Ana_12s_v71.wav":{"v":1,"marime":12,"n":10,"g":{"caine":[1,44],"cantec":[0,3],)"
    R"("copil":[1,35],"muzica":[0,2],"pisica":[0,1],"tv":[0,0],"usa":[0,9],"voce":[7,91]},)"
    R"("conv":3,"media":0,"top":[["Speech",61],["Child speech, kid speaking",12]]}})";

// Three days, two phones and the PC, labels, notes, level logs and one clip, plus entries
// that are not days.
class StoreDaysTree : public ::testing::Test {
protected:
    void SetUp() override {
        inbox_ = dir_ / "Kroa";
        const std::string d8 = inbox_ + "/2024-03-08", d9 = inbox_ + "/2024-03-09";
        put_file(d8 + "/09-00-00_Ana_5s_v40.wav", "RIFF1");
        put_file(d8 + "/niveluri_Ana.csv", "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n09:00;30;40;0\r\n");

        put_file(d9 + "/14-03-07_PC_5s_v60.wav", "PCPCP");
        put_file(d9 + "/14-03-07_Ana_12s_v71.wav", "ANAANAANAANA");
        put_file(d9 + "/10-00-00_ana_3s_v30.wav", "ana");
        put_file(d9 + "/08-15-00_Bogdan_7s_v55 (2).wav", "BOGDAN1");
        put_file(d9 + "/14-03-07_Camera_12s_m5.mp4", "MP4MP4");
        put_file(d9 + "/07-00-00_Camera_3s_m1 (2).mp4", "MP4");
        put_file(d9 + "/etichete.json", kLabels);
        put_file(d9 + "/note.json",
                   "{\n  \"14-03-07_Ana_12s_v71.wav\": \"usa \\\"trantita\\\"\",\n"
                   "  \"14-03-07_Camera_12s_m5.mp4\": \"pisica\",\n  \"gone.wav\": \"x\"\n}");
        put_file(d9 + "/niveluri_Ana.csv",
                   "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n07:05;40;62;12\r\n7:6;+40;62;12\n"
                   "24:00;1;1;1\r\n12:30;250;300;900\r\n12:31;1;1\r\n 12:32;1;2;3;extra \r\n12:33;4;5;6");
        put_file(d9 + "/niveluri_PC.csv", "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n14:03;50;60;7\r\n");
        put_file(d9 + "/niveluri_Bogdan.csv", "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n");
        put_file(d9 + "/niveluri_X.txt", "00:00;1;1;1\r\n");
        put_file(d9 + "/readme.txt", "not a recording");
        std::filesystem::create_directories(d9 + "/sub");
        std::filesystem::create_directories(inbox_ + "/2024-03-10");

        // Not days: a folder not named by a date, a file named by one, a short date.
        std::filesystem::create_directories(inbox_ + "/notes");
        std::filesystem::create_directories(inbox_ + "/2024-3-9");
        std::filesystem::create_directories(inbox_ + "/2024-02-30");
        put_file(inbox_ + "/2024-03-11", "");
        put_file(inbox_ + "/.kroa-partial/abc.part", "");
    }

    // Outputs carry the temporary folder; golden texts name it <INBOX>.
    std::string golden(std::string json) const {
        for (size_t at; (at = json.find(inbox_)) != std::string::npos;) json.replace(at, inbox_.size(), "<INBOX>");
        return json;
    }

    TempDir dir_;
    std::string inbox_;
};

TEST_F(StoreDaysTree, DayListInBothForms) {
    auto all = list_days(inbox_, std::nullopt);
    EXPECT_EQ(day_list_to_json(all),
              R"([{"zi":"2024-03-10","zgomote":0,"secunde":0},{"zi":"2024-03-09","zgomote":4,"secunde":27},)"
              R"({"zi":"2024-03-08","zgomote":1,"secunde":5}])");
    EXPECT_EQ(list_to_value(all).dump(),
              R"([{"secunde":0,"zgomote":0,"zi":"2024-03-10"},{"secunde":27,"zgomote":4,"zi":"2024-03-09"},)"
              R"({"secunde":5,"zgomote":1,"zi":"2024-03-08"}])");

    // "ana" and "Ana" are one source; a blank and another case in the filter still match.
    auto ana = list_days(inbox_, std::vector<std::string>{" ANA "});
    EXPECT_EQ(day_list_to_json(ana),
              R"([{"zi":"2024-03-10","zgomote":0,"secunde":0},{"zi":"2024-03-09","zgomote":2,"secunde":15},)"
              R"({"zi":"2024-03-08","zgomote":1,"secunde":5}])");

    // An account that may see nothing still sees the days, all empty.
    auto none = list_days(inbox_, std::vector<std::string>{});
    EXPECT_EQ(day_list_to_json(none),
              R"([{"zi":"2024-03-10","zgomote":0,"secunde":0},{"zi":"2024-03-09","zgomote":0,"secunde":0},)"
              R"({"zi":"2024-03-08","zgomote":0,"secunde":0}])");
}

const char* const kDay9Text =
    R"({"zi":"2024-03-09","niveluri":[)"
    R"({"telefon":"Ana","puncte":[[425,40,62,12],[426,40,62,12],[750,100,100,600],[752,1,2,3],[753,4,5,6]]},)"
    R"({"telefon":"Bogdan","puncte":[]},{"telefon":"PC","puncte":[[843,50,60,7]]}],)"
    R"("evenimente":[)"
    R"({"ora":"08:15:00","sec":29700,"durata":7,"varf":55,"telefon":"Bogdan",)"
    R"("cale":"<INBOX>/2024-03-09/08-15-00_Bogdan_7s_v55 (2).wav","marime":7,"etichete":[],"sunete":[],"nota":""},)"
    R"({"ora":"10:00:00","sec":36000,"durata":3,"varf":30,"telefon":"ana",)"
    R"("cale":"<INBOX>/2024-03-09/10-00-00_ana_3s_v30.wav","marime":3,"etichete":[],"sunete":[],"nota":""},)"
    R"({"ora":"14:03:07","sec":50587,"durata":12,"varf":71,"telefon":"Ana",)"
    R"("cale":"<INBOX>/2024-03-09/14-03-07_Ana_12s_v71.wav","marime":12,)"
    R"("etichete":["conversatie","voce","caine"],"sunete":[["Speech",61],["Child speech, kid speaking",12]],)"
    R"("nota":"usa \"trantita\""},)"
    R"({"ora":"14:03:07","sec":50587,"durata":5,"varf":60,"telefon":"PC",)"
    R"("cale":"<INBOX>/2024-03-09/14-03-07_PC_5s_v60.wav","marime":5,"etichete":[],"sunete":[],"nota":""}],)"
    R"("clipuri":[)"
    R"({"ora":"07:00:00","sec":25200,"durata":3,"miscare":1,"cale":"<INBOX>/2024-03-09/07-00-00_Camera_3s_m1 (2).mp4",)"
    R"("marime":3,"nota":""},)"
    R"({"ora":"14:03:07","sec":50587,"durata":12,"miscare":5,"cale":"<INBOX>/2024-03-09/14-03-07_Camera_12s_m5.mp4",)"
    R"("marime":6,"nota":"pisica"}]})";

const char* const kDay9Value =
    R"({"clipuri":[)"
    R"({"cale":"<INBOX>/2024-03-09/07-00-00_Camera_3s_m1 (2).mp4","durata":3,"marime":3,"miscare":1,"nota":"",)"
    R"("ora":"07:00:00","sec":25200},)"
    R"({"cale":"<INBOX>/2024-03-09/14-03-07_Camera_12s_m5.mp4","durata":12,"marime":6,"miscare":5,"nota":"pisica",)"
    R"("ora":"14:03:07","sec":50587}],)"
    R"("evenimente":[)"
    R"({"cale":"<INBOX>/2024-03-09/08-15-00_Bogdan_7s_v55 (2).wav","durata":7,"etichete":[],"marime":7,"nota":"",)"
    R"("ora":"08:15:00","sec":29700,"sunete":[],"telefon":"Bogdan","varf":55},)"
    R"({"cale":"<INBOX>/2024-03-09/10-00-00_ana_3s_v30.wav","durata":3,"etichete":[],"marime":3,"nota":"",)"
    R"("ora":"10:00:00","sec":36000,"sunete":[],"telefon":"ana","varf":30},)"
    R"({"cale":"<INBOX>/2024-03-09/14-03-07_Ana_12s_v71.wav","durata":12,"etichete":["conversatie","voce","caine"],)"
    R"("marime":12,"nota":"usa \"trantita\"","ora":"14:03:07","sec":50587,)"
    R"("sunete":[["Speech",61],["Child speech, kid speaking",12]],"telefon":"Ana","varf":71},)"
    R"({"cale":"<INBOX>/2024-03-09/14-03-07_PC_5s_v60.wav","durata":5,"etichete":[],"marime":5,"nota":"",)"
    R"("ora":"14:03:07","sec":50587,"sunete":[],"telefon":"PC","varf":60}],)"
    R"("niveluri":[)"
    R"({"puncte":[[425,40,62,12],[426,40,62,12],[750,100,100,600],[752,1,2,3],[753,4,5,6]],"telefon":"Ana"},)"
    R"({"puncte":[],"telefon":"Bogdan"},{"puncte":[[843,50,60,7]],"telefon":"PC"}],"zi":"2024-03-09"})";

TEST_F(StoreDaysTree, DayViewInBothForms) {
    auto view = day_data(inbox_, "2024-03-09", std::nullopt);
    EXPECT_EQ(golden(day_data_to_json(view)), kDay9Text);
    EXPECT_EQ(golden(day_data_to_value(view).dump()), kDay9Value);
}

TEST_F(StoreDaysTree, DayViewWithASourceFilter) {
    // Ana's two spellings, her log only, and no clips since "PC" is not allowed.
    auto view = day_data(inbox_, "2024-03-09", std::vector<std::string>{"ana"});
    EXPECT_EQ(golden(day_data_to_json(view)),
              R"({"zi":"2024-03-09","niveluri":[)"
              R"({"telefon":"Ana","puncte":[[425,40,62,12],[426,40,62,12],[750,100,100,600],[752,1,2,3],[753,4,5,6]]}],)"
              R"("evenimente":[)"
              R"({"ora":"10:00:00","sec":36000,"durata":3,"varf":30,"telefon":"ana",)"
              R"("cale":"<INBOX>/2024-03-09/10-00-00_ana_3s_v30.wav","marime":3,"etichete":[],"sunete":[],"nota":""},)"
              R"({"ora":"14:03:07","sec":50587,"durata":12,"varf":71,"telefon":"Ana",)"
              R"("cale":"<INBOX>/2024-03-09/14-03-07_Ana_12s_v71.wav","marime":12,)"
              R"("etichete":["conversatie","voce","caine"],"sunete":[["Speech",61],["Child speech, kid speaking",12]],)"
              R"("nota":"usa \"trantita\""}],"clipuri":[]})");

    // "PC" in another case lets the PC's recordings, its log and the clips through.
    auto pc = day_data(inbox_, "2024-03-09", std::vector<std::string>{"Bob", " pc "});
    EXPECT_EQ(pc.niveluri.size(), 1u);
    EXPECT_EQ(pc.niveluri[0].telefon, "PC");
    ASSERT_EQ(pc.evenimente.size(), 1u);
    EXPECT_EQ(pc.evenimente[0].telefon, "PC");
    EXPECT_EQ(pc.clipuri.size(), 2u);
    EXPECT_EQ(golden(day_data_to_value(pc).dump()).find(R"("telefon":"Ana")"), std::string::npos);

    auto nothing = day_data(inbox_, "2024-03-09", std::vector<std::string>{});
    EXPECT_EQ(day_data_to_json(nothing), R"({"zi":"2024-03-09","niveluri":[],"evenimente":[],"clipuri":[]})");
}

TEST_F(StoreDaysTree, DayTextsThatAreNotDatesGiveTheEmptyView) {
    // A folder a day text could reach if it were used as a path.
    put_file(dir_ / "abc/09-00-00_Ana_5s_v40.wav", "x");
    put_file(inbox_ + "/2024-03-9/09-00-00_Ana_5s_v40.wav", "x");
    for (std::string day : {"2024-03-9", "../abc", "", "2024-03-09/..", "2024-02-30", "2024-03-11"}) {
        auto view = day_data(inbox_, day, std::nullopt);
        EXPECT_EQ(view.zi, day);
        EXPECT_TRUE(view.niveluri.empty() && view.evenimente.empty() && view.clipuri.empty()) << day;
        EXPECT_EQ(day_data_to_json(view), R"({"zi":")" + day + R"(","niveluri":[],"evenimente":[],"clipuri":[]})");
    }
    EXPECT_TRUE(day_data(dir_ / "missing", "2024-03-09", std::nullopt).evenimente.empty());
}

TEST_F(StoreDaysTree, LabelsThatCannotBeReadGiveNoLabels) {
    const std::string d9 = inbox_ + "/2024-03-09";
    // One entry with a short "g" pair spoils the whole file.
    put_file(d9 + "/etichete.json",
               R"({"14-03-07_Ana_12s_v71.wav":{"v":1,"marime":1,"n":1,"g":{"voce":[3]},"conv":9,"media":0,"top":[]}})");
    for (const auto& ev : day_data(inbox_, "2024-03-09", std::nullopt).evenimente) {
        EXPECT_TRUE(ev.etichete.empty()) << ev.cale;
        EXPECT_TRUE(ev.sunete.empty()) << ev.cale;
    }
    EXPECT_TRUE(load_label_cache(d9).empty());
    // A bad note.json only loses the notes.
    put_file(d9 + "/note.json", R"({"14-03-07_Ana_12s_v71.wav": 5})");
    auto view = day_data(inbox_, "2024-03-09", std::nullopt);
    EXPECT_EQ(view.evenimente.size(), 4u);
    for (const auto& ev : view.evenimente) EXPECT_EQ(ev.nota, "");
}

TEST_F(StoreDaysTree, DayFoldersThroughLinksAndUnlistableFolders) {
    // A link to a day folder is a day; a link to a file is not.
    std::filesystem::create_directory_symlink(inbox_ + "/2024-03-08", inbox_ + "/2024-01-01");
    std::filesystem::create_symlink(inbox_ + "/2024-03-11", inbox_ + "/2024-01-02");
    auto days = list_days(inbox_, std::nullopt);
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[3], (DaySummary{"2024-01-01", 1, 5}));
    EXPECT_TRUE(list_days(dir_ / "missing", std::nullopt).empty());
    if (geteuid() != 0) {  // root reads every folder
        ::chmod((inbox_ + "/2024-03-08").c_str(), 0);
        EXPECT_EQ(list_days(inbox_, std::nullopt)[2], (DaySummary{"2024-03-08", 0, 0}));
        ::chmod((inbox_ + "/2024-03-08").c_str(), 0755);
    }
}

// Enough days for the listing to be shared between threads; every count must still match
// what the day's own view shows.
TEST(StoreDays, ManyDaysAreCountedLikeTheirViews) {
    TempDir dir;
    const std::string inbox = dir / "Kroa";
    test_support::make_day_tree(inbox, 70, 7);
    for (const SourceFilter& filter : {SourceFilter{}, SourceFilter{std::vector<std::string>{"bogdan", "pc"}}}) {
        auto days = list_days(inbox, filter);
        ASSERT_EQ(days.size(), 70u);
        EXPECT_EQ(days.front().zi, "2023-03-11");
        EXPECT_EQ(days.back().zi, "2023-01-01");
        for (size_t i = 0; i < days.size(); ++i) {
            if (i) {
                EXPECT_GT(days[i - 1].zi, days[i].zi);
            }
            auto view = day_data(inbox, days[i].zi, filter);
            uint64_t seconds = 0;
            for (const auto& ev : view.evenimente) seconds += ev.durata;
            EXPECT_EQ(days[i], (DaySummary{days[i].zi, static_cast<uint32_t>(view.evenimente.size()), seconds}));
        }
        EXPECT_EQ(days[0].zgomote, filter ? 4u : 7u);
    }
}

TEST(StoreDays, LevelLogStopsAtALineThatIsNotText) {
    TempDir dir;
    put_file(dir / "2024-03-09/niveluri_.csv", "01:00;1;1;1\n01:01;2;2;2\r\n\xff\xfe;3;3;3\n01:03;4;4;4\n");
    auto view = day_data(dir.path(), "2024-03-09", std::nullopt);
    ASSERT_EQ(view.niveluri.size(), 1u);
    EXPECT_EQ(view.niveluri[0].telefon, "");
    EXPECT_EQ(view.niveluri[0].puncte, (std::vector<LevelPoint>{{60, 1, 1, 1}, {61, 2, 2, 2}}));
}

TEST(StoreDays, LongLevelLogIsReadAcrossBufferEdges) {
    TempDir dir;
    std::string text = "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n";
    std::vector<LevelPoint> want;
    for (uint32_t m = 0; m < 1440; ++m) {
        text += std::to_string(m / 60) + ":" + std::to_string(m % 60) + ";" + std::to_string(m % 101) + ";" +
                std::to_string(m % 97) + ";" + std::to_string(m % 601) + "\r\n";
        want.push_back({m, m % 101, m % 97, m % 601});
    }
    put_file(dir / "2024-03-09/niveluri_Ana Maria.csv", text);
    auto view = day_data(dir.path(), "2024-03-09", std::nullopt);
    ASSERT_EQ(view.niveluri.size(), 1u);
    EXPECT_EQ(view.niveluri[0].telefon, "Ana Maria");
    EXPECT_EQ(view.niveluri[0].puncte, want);
}

}  // namespace
}  // namespace kroa
