#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "store/json_forms.hpp"
#include "support/store_golden.hpp"

namespace kroa {
namespace {

using test_support::golden;

const char* kParola =
    "pbkdf2-sha256$150000$0123456789abcdef0123456789abcdef$"
    "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";

Kit sample_kit() {
    return Kit{1,
               "Casa de la țară",
               "casa-de-la-tara.kroa.example",
               "eyJhIjoiMTIzNDU2Nzg5MCIsInQiOiJhYmNkZWYiLCJzIjoiWlhoaGJYQnNaUT09In0=",
               {KitCont{"casa-de-la-tara", kParola}},
               "2024-05-06 07:08"};
}

TEST(StoreJsonFormsKit, WrittenPrettyAndReadBack) {
    EXPECT_EQ(write_kit(sample_kit()), golden("kit.kroakit"));
    auto back = read_kit(golden("kit.kroakit"));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, sample_kit());
}

TEST(StoreJsonFormsKit, ReadingRules) {
    const std::string acc = R"([{"utilizator":"u","parola":"p"}])";
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":)" + acc + "}", true},
        {R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[],"x":{"y":1}})", true},
        {R"({"kroakit":2,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[]})", true},  // checked later
        {R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t"})", false},
        {R"({"kroakit":1,"loc":"L","loc":"M","adresa":"a.b","tunel_token":"t","conturi":[]})", false},
        {R"({"kroakit":1.0,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[]})", false},
        {R"({"kroakit":"1","loc":"L","adresa":"a.b","tunel_token":"t","conturi":[]})", false},
        {R"({"kroakit":-1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[]})", false},
        {R"({"kroakit":4294967296,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[]})", false},
        {R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[{"utilizator":"u"}]})", false},
        {R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":null})", false},
        {R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[],"creat":null})", false},
        {R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[]} x)", false},
        {"\xEF\xBB\xBF" R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":[]})", false},
        {R"([1,"L","a.b","t",[["u","p"]]])", true},
        {R"([1,"L","a.b","t",[["u","p"]],"2024-01-01 00:00"])", true},
        {R"([1,"L","a.b","t"])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_kit(c.text).ok(), c.ok) << c.text;

    auto no_creat = read_kit(R"({"kroakit":1,"loc":"L","adresa":"a.b","tunel_token":"t","conturi":)" + acc + "}");
    ASSERT_TRUE(no_creat.ok());
    EXPECT_EQ(no_creat->creat, "");
    EXPECT_EQ(no_creat->conturi, (std::vector<KitCont>{{"u", "p"}}));
}

TEST(StoreJsonFormsSession, MapFileReadsWholeOrNotAtAll) {
    const std::map<std::string, Session> sessions{
        {"3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b", {"ana", 1700000000000}},
        {"b5bb9d8014a0f9b1d61e21e796d78dccdf1352f23cd32812f4850b878ae4944c",
         {"Bunica", 9223372036854775807}}};
    EXPECT_EQ(write_sessions(sessions), golden("sesiuni-web.json"));
    EXPECT_EQ(read_sessions(golden("sesiuni-web.json")).value(), sessions);
    EXPECT_EQ(write_sessions({}), "{}");
    EXPECT_EQ(read_sessions("{}").value().size(), 0u);

    EXPECT_EQ(read_session(R"({"expira":-3,"utilizator":"x"})").value(), (Session{"x", -3}));
    for (const char* bad : {
             R"({"a":{"utilizator":"ana","expira":1700000000000},"b":{"utilizator":"x","expira":1.7e12}})",
             R"({"a":{"utilizator":"ana","expira":1700000000000},"b":{"utilizator":"x"}})",
             R"({"a":{"utilizator":"ana","expira":1700000000000},"b":null})",
             R"([{"utilizator":"ana","expira":1}])",
         })
        EXPECT_FALSE(read_sessions(bad).ok()) << bad;
}

Analiza sample_analysis() {
    Analiza a;
    a.marime = 384044;
    a.n = 12;
    a.g = {{"voce", {7, 91}}, {"caine", {0, 4}}, {"cantec", {1, 33}}};
    a.conv = 5;
    a.media = 1;
    a.top = {{"Speech", 62}, {"Music", 9}};
    return a;
}

TEST(StoreJsonFormsAnalysis, LabelFileGoldenForm) {
    Analiza empty;
    const std::map<std::string, Analiza> labels{{"23-59-59_PC_3s_v40.wav", empty},
                                                {"07-05-09_Tel Ana_12s_v71.wav", sample_analysis()}};
    EXPECT_EQ(write_label_map(labels), golden("etichete.json"));
    EXPECT_EQ(read_label_map(golden("etichete.json")).value(), labels);
    EXPECT_EQ(write_analysis(empty), R"({"v":1,"marime":0,"n":0,"g":{},"conv":0,"media":0,"top":[]})");
    // g in byte order of its names: capitals and "_" before lower case, a prefix first.
    Analiza order;
    order.g = {{"tv_x", {1, 1}}, {"tv", {2, 2}}, {"Z", {3, 3}}, {"a", {4, 4}}};
    EXPECT_NE(write_analysis(order).find(R"("g":{"Z":[3,3],"a":[4,4],"tv":[2,2],"tv_x":[1,1]})"),
              std::string::npos)
        << write_analysis(order);
}

TEST(StoreJsonFormsAnalysis, ShapeOfGAndTopIsStrict) {
    auto with = [](const std::string& g, const std::string& top = R"([["Speech",62]])") {
        return R"({"v":1,"marime":10,"n":1,"g":)" + g + R"(,"conv":0,"media":0,"top":)" + top + "}";
    };
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {with(R"({"voce":[3,91]})"), true},
        {with(R"({"voce":[3]})"), false},
        {with(R"({"voce":[3,91,5]})"), false},
        {with(R"({"voce":[3,-91]})"), false},
        {with(R"({"voce":null})"), false},
        {with(R"([["voce",3,91]])"), false},
        {with("{}", "[]"), true},
        {with("{}", R"([["Speech"]])"), false},
        {with("{}", R"([["Speech",62,1]])"), false},
        {with("{}", R"([[62,"Speech"]])"), false},
        {R"({"v":1,"marime":10,"n":1,"g":{},"conv":0,"media":0})", false},
        {R"([1,10,1,{},0,0,[]])", true},
    };
    for (const auto& c : cases) EXPECT_EQ(read_analysis(c.text).ok(), c.ok) << c.text;

    // A name given twice inside g keeps its last value.
    auto twice = read_analysis(with(R"({"voce":[1,10],"voce":[3,91]})"));
    ASSERT_TRUE(twice.ok()) << twice.error();
    EXPECT_EQ(twice->g, (std::map<std::string, std::array<uint32_t, 2>>{{"voce", {3, 91}}}));

    // One bad entry fails the whole day's file.
    const std::string day = "{\"a.wav\":" + with(R"({"voce":[3,91]})") + ",\"b.wav\":" +
                            with(R"({"voce":[3]})") + "}";
    EXPECT_FALSE(read_label_map(day).ok());
}

TEST(StoreJsonFormsLevelReport, TextsOnly) {
    EXPECT_EQ(read_level_report(R"({"zi":"2024-05-06","randuri":"07:00;40;55;3\n07:01;41;50;0"})").value(),
              (In{"2024-05-06", "07:00;40;55;3\n07:01;41;50;0"}));
    EXPECT_EQ(read_level_report(R"(["2024-05-06",""])").value(), (In{"2024-05-06", ""}));
    for (const char* bad : {R"({"zi":"2024-05-06","randuri":["07:00;40;55;3"]})",
                            R"({"zi":"2024-05-06"})", R"({"zi":20240506,"randuri":""})",
                            R"({"zi":"2024-05-06","randuri":null})"})
        EXPECT_FALSE(read_level_report(bad).ok()) << bad;
}

TEST(StoreJsonFormsCamera, BothFormsWithFloatRules) {
    const CamStatus c{true, "", true, false, 0.1f, ""};
    EXPECT_EQ(dump_compact(to_text(c)), golden("cam_status.text.json"));
    EXPECT_EQ(dump_compact(to_value(c)), golden("cam_status.value.json"));

    const CamStatus off{false, "ocupata|Device or resource busy (os error 16)", false, false,
                        std::nanf(""), "scriere|x"};
    EXPECT_EQ(dump_compact(to_text(off)),
              R"x({"activa":false,"eroare":"ocupata|Device or resource busy (os error 16)","paza":false,)x"
              R"("filmeaza":false,"miscare":null,"paza_eroare":"scriere|x"})");
    EXPECT_EQ(dump_compact(to_value(off)),
              R"x({"activa":false,"eroare":"ocupata|Device or resource busy (os error 16)","filmeaza":false,)x"
              R"("miscare":null,"paza":false,"paza_eroare":"scriere|x"})");
    EXPECT_EQ(dump_compact(to_text(CamStatus{})),
              R"({"activa":false,"eroare":"","paza":false,"filmeaza":false,"miscare":0.0,"paza_eroare":""})");
}

TEST(StoreJsonFormsKitSummary, NullWhenNoneElseBothForms) {
    Kit kit = sample_kit();
    kit.loc = "Casa";
    kit.adresa = "casa.kroa.example";
    kit.conturi = {KitCont{"casa", "p1"}, KitCont{"ana", "p2"}};
    const std::optional<KitSummary> s = kit_summary(kit, "/home/ana/Documents/Kroa-Kituri/Kroa-Casa.kroakit");
    EXPECT_EQ(dump_compact(to_text(s)), golden("kit_summary.text.json"));
    EXPECT_EQ(dump_compact(to_value(s)), golden("kit_summary.value.json"));
    EXPECT_EQ(dump_compact(to_text(std::optional<KitSummary>())), "null");
    EXPECT_EQ(dump_compact(to_value(std::optional<KitSummary>())), "null");
}

TEST(StoreJsonFormsKitMade, Compact) {
    EXPECT_EQ(write_kit_made(KitMade{"/home/ana/Documents/Kroa-Kituri/Kroa-Casa.kroakit",
                                     "casa.kroa.example", "casa", "k7mPq2xZ9aBc"}),
              golden("kit_made.json"));
}

}  // namespace
}  // namespace kroa
