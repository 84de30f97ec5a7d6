#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "application/status.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

// A snapshot with a value in every member, so each one shows in the golden files.
StatusSnapshot sample_snapshot() {
    StatusSnapshot s;
    s.server = {"BIROU", "192.168.1.20", 47881, "ab:cd", true, ""};
    s.acum = 1'714'550'400'123;
    s.inbox = "/home/ana/Documents/Kroa";
    s.accepta_automat = true;
    s.limba = "auto";
    s.limba_efectiva = "ro";
    s.pornire_cu_windows = true;
    s.pc_microfon = true;
    s.pc_microfon_nume = "Microfon \"USB\"";
    s.pc_prag = 55;
    s.camera = true;
    s.camera_nume = "Webcam";
    s.camera_stare = {true, "", true, false, 0.1f, ""};
    s.paza_camera = true;
    s.paza_sens = "mare";
    s.clip_zile = 30;
    s.actualizari_auto = true;
    s.actualizare = {"0.6.0", "note\nnoi", 1'714'550'000'000, false, ""};
    s.kit = KitSummary{"/home/ana/Kroa-Acasa.kroakit", "Acasa", "acasa.exemplu.ro", {"mama", "tata"}};
    s.kit_eroare = "";
    s.cf_token = true;
    s.cf_domeniu = "exemplu.ro";
    s.microfon = {true, "Microfon USB", 42, ""};
    s.etichete_ramase = -1;
    DeviceView d;
    d.id = "a1";
    d.nume = "Bucătărie";
    d.model = "Pixel";
    d.producator = "Google";
    d.android = "14";
    d.stare = DeviceStatus::acceptat;
    d.prima_data = 1'700'000'000'000;
    d.ultima_data = 1'714'550'000'000;
    d.ultimul_ip = "192.168.1.31";
    d.fisiere = 12;
    d.octeti = 123'456;
    d.telefon.baterie = 80;
    s.telefoane = {d};
    s.web.conturi = {{"mama", std::nullopt}, {"vecin", std::vector<std::string>{"PC"}}};
    s.web.surse = {"PC", "Bucătărie"};
    s.web.pagina = {true, 47895, ""};
    s.web.tunel = true;
    s.web.tunel_nume = "kroa";
    s.web.tunel_adresa = "acasa.exemplu.ro";
    s.web.tunel_token = true;
    s.web.tunel_stare = {true, false, "fara_parola"};
    s.web.loc = "Acasa";
    s.program.activ = true;
    s.program.intervale = {{{1, 2, 3}, "22:00", "07:00"}};
    s.program_acum = false;
    s.pauza_pana = 9'223'372'036'854'775'807;
    s.pauza_mereu = true;
    return s;
}

std::string golden(const std::string& name) {
    std::string text = test_support::read_file(std::string(KROA_TEST_DATA) + "/application/" + name);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::vector<std::string> top_keys(const std::string& text) {
    std::vector<std::string> keys;
    TextJson parsed = TextJson::parse(text);
    for (const auto& [k, v] : parsed.items()) keys.push_back(k);
    return keys;
}

TEST(ApplicationStatusJson, TextFormMatchesGoldenAndDeclarationOrder) {
    std::string text = status_to_json(sample_snapshot());
    EXPECT_EQ(text, golden("status_text.json"));
    std::vector<std::string> want{"server", "versiune", "apk", "acum", "inbox", "accepta_automat", "limba",
                                  "limba_efectiva", "pornire_cu_windows", "pc_microfon", "pc_microfon_nume",
                                  "pc_prag", "camera", "camera_nume", "camera_stare", "paza_camera",
                                  "paza_sens", "clip_zile", "actualizari_auto", "actualizare", "kit",
                                  "kit_eroare", "cf_token", "cf_domeniu", "microfon", "etichete_ramase",
                                  "telefoane", "web", "program", "program_acum", "pauza_pana", "pauza_mereu"};
    EXPECT_EQ(top_keys(text), want);
    EXPECT_NE(text.find(R"("miscare":0.1,)"), std::string::npos);
}

TEST(ApplicationStatusJson, ValueFormMatchesGoldenAndNameOrder) {
    std::string text = dump_compact(status_to_value(sample_snapshot()));
    EXPECT_EQ(text, golden("status_value.json"));
    std::vector<std::string> keys = top_keys(text);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.front(), "accepta_automat");
    EXPECT_EQ(keys.back(), "web");
    EXPECT_NE(text.find(R"("server":{"amprenta":"ab:cd","eroare":"","ip":"192.168.1.20","pc":"BIROU",)"
                        R"("port":47881,"ruleaza":true})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("miscare":0.10000000149011612)"), std::string::npos);
    EXPECT_LT(text.find("\"kit\":"), text.find("\"kit_eroare\":"));
    EXPECT_LT(text.find("\"pc_microfon_nume\":"), text.find("\"pc_prag\":"));
}

TEST(ApplicationStatusJson, EmptyAndNullMembers) {
    StatusSnapshot s;
    std::string text = status_to_json(s);
    EXPECT_NE(text.find(R"("kit":null,"kit_eroare":"")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("telefoane":[])"), std::string::npos);
    EXPECT_NE(text.find(R"("web":{"conturi":[],"surse":[],)"), std::string::npos);
    EXPECT_NE(text.find(R"("actualizare":{"noua":"","note":"","verificat_la":0,"instaleaza":false,"eroare":""})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("microfon":{"asculta":false,"microfon":"","nivel":-1,"eroare":""})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("etichete_ramase":-1)"), std::string::npos);
    s.camera_stare.miscare = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(status_to_json(s).find(R"("miscare":null)"), std::string::npos);
    EXPECT_TRUE(status_to_value(s)["camera_stare"]["miscare"].is_null());
}

TEST(ApplicationStatusJson, SmallRecordsInBothForms) {
    Stare fresh;
    EXPECT_EQ(update_state_to_json(fresh), R"({"noua":"","note":"","verificat_la":0,"instaleaza":false,"eroare":""})");
    EXPECT_EQ(dump_compact(to_value(fresh)),
              R"({"eroare":"","instaleaza":false,"note":"","noua":"","verificat_la":0})");
    EXPECT_EQ(dump_compact(to_text(WebStatus{})), R"({"ruleaza":false,"port":47895,"eroare":""})");
    EXPECT_EQ(dump_compact(to_value(TunnelStatus{true, false, "x"})),
              R"({"conectat":false,"eroare":"x","pornit":true})");
    EXPECT_EQ(dump_compact(to_value(MicStatus{})),
              R"({"asculta":false,"eroare":"","microfon":"","nivel":-1})");
    EXPECT_EQ(dump_compact(to_text(ServerStatus{"PC", "1.2.3.4", 1, "f", false, "e"})),
              R"({"pc":"PC","ip":"1.2.3.4","port":1,"amprenta":"f","ruleaza":false,"eroare":"e"})");
    EXPECT_EQ(dump_compact(live_list_to_value({})), "[]");
    EXPECT_EQ(dump_compact(live_list_to_value({{"PC", -1, true, 60, 5, false}})),
              R"([{"inregistreaza":true,"ms":5,"nivel":-1,"nume":"PC","prag":60,"sunet":false}])");
}

}  // namespace
}  // namespace kroa

namespace kroa {
namespace {

// The written text and the text through a JSON tree must agree byte for byte, whatever the
// texts and numbers hold.
TEST(ApplicationStatusJson, DirectTextEqualsTheTreeText) {
    const std::vector<std::string> texts = {
        "", "simplu", "ăîșțâ ÄÖÜß", "ghilimele \" și \\ bară", "linie\nnouă\ttab\r\b\f", std::string("nul\0!", 5),
        "\x01\x1f\x7f", "\xff\xfe invalid", "trunchiat \xc4", "\xe2\x80\xa8 separator", "emoji 😀", "</script>",
    };
    const std::vector<float> floats = {0.0f, -0.0f, 0.1f, 3.0f, 1e-40f, 3.4e38f, -12.5f,
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        StatusSnapshot s = sample_snapshot();
        const std::string& t = texts[i];
        s.inbox = t;
        s.server.eroare = t;
        s.kit_eroare = t;
        s.actualizare.note = t;
        s.camera_stare.miscare = floats[i % floats.size()];
        s.camera_stare.paza_eroare = t;
        s.telefoane[0].nume = t;
        s.telefoane[0].telefon.eroare = t;
        s.telefoane[0].telefon.liber_mb = i % 2 ? INT64_MIN : INT64_MAX;
        s.telefoane[0].octeti = UINT64_MAX;
        s.telefoane[0].stare = static_cast<DeviceStatus>(i % 3);
        s.web.surse.push_back(t);
        s.web.conturi[1].surse->push_back(t);
        s.program.intervale[0].de = t;
        s.program.intervale[0].zile = {0, 255};
        if (i % 2) s.kit.reset();
        else s.kit->conturi.push_back(t);
        s.etichete_ramase = i % 2 ? INT64_MIN : 0;
        s.microfon.nivel = INT32_MIN;
        EXPECT_EQ(status_to_json(s), status_to_json_tree(s)) << i;
    }
    StatusSnapshot empty;
    EXPECT_EQ(status_to_json(empty), status_to_json_tree(empty));
}

}  // namespace
}  // namespace kroa
