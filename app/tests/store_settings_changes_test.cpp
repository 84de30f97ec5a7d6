#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <thread>

#include "store/settings_changes.hpp"
#include "store/web_accounts.hpp"
#include "support/store_support.hpp"

namespace kroa {
namespace {

using test_support::StoreEnv;

struct SettingsChange {
    const char* what;
    std::function<Status(Store&)> change;
    std::function<void(Settings&)> expect;  // applied to the settings before the change
};

const std::string kTok = "eyJhIjoiMTIzNDU2Nzg5MCIsInQiOiJhYmNkIiwicyI6Ilp" "XNXZaMlZ5In0=";

std::vector<SettingsChange> cases() {
    const std::string sixty_allowed = std::string(30, 'a') + std::string(30, 'Z');
    return {
        {"auto accept", [](Store& s) { return set_auto_accept(s, true); },
         [](Settings& e) { e.accepta_automat = true; }},
        {"auto update off", [](Store& s) { return set_auto_update(s, false); },
         [](Settings& e) { e.actualizari_auto = false; }},
        {"language ro", [](Store& s) { return set_language(s, "ro"); }, [](Settings& e) { e.limba = "ro"; }},
        {"language upper", [](Store& s) { return set_language(s, "EN"); }, [](Settings& e) { e.limba = "auto"; }},
        {"language blank", [](Store& s) { return set_language(s, "de "); }, [](Settings& e) { e.limba = "auto"; }},
        {"camera name as is", [](Store& s) { return set_camera(s, true, "  Cam\t"); },
         [](Settings& e) { e.camera = true; e.camera_nume = "  Cam\t"; }},
        {"mic threshold 0", [](Store& s) { return set_pc_microphone(s, true, " Mic ", 0); },
         [](Settings& e) { e.pc_microfon = true; e.pc_microfon_nume = " Mic "; e.pc_prag = 20; }},
        {"mic threshold 100", [](Store& s) { return set_pc_microphone(s, false, "", 100); },
         [](Settings& e) { e.pc_prag = 99; }},
        {"mic threshold 20", [](Store& s) { return set_pc_microphone(s, false, "", 20); },
         [](Settings& e) { e.pc_prag = 20; }},
        {"mic threshold 99", [](Store& s) { return set_pc_microphone(s, false, "", 99); },
         [](Settings& e) { e.pc_prag = 99; }},
        {"mic threshold max", [](Store& s) { return set_pc_microphone(s, false, "", UINT32_MAX); },
         [](Settings& e) { e.pc_prag = 99; }},
        {"guard capital word", [](Store& s) { return set_guard(s, true, "Mare", 4000); },
         [](Settings& e) { e.paza_camera = true; e.paza_sens = "medie"; e.clip_zile = 3650; }},
        {"guard mica, 0 days", [](Store& s) { return set_guard(s, false, "mica", 0); },
         [](Settings& e) { e.paza_sens = "mica"; e.clip_zile = 0; }},
        {"guard mare, 3650", [](Store& s) { return set_guard(s, false, "mare", 3650); },
         [](Settings& e) { e.paza_sens = "mare"; e.clip_zile = 3650; }},
        {"pause negative", [](Store& s) { return set_pause(s, -5); }, [](Settings& e) { e.pauza_pana = 0; }},
        {"pause for ever", [](Store& s) { return set_pause(s, INT64_MAX); },
         [](Settings& e) { e.pauza_pana = INT64_MAX; }},
        {"pause until", [](Store& s) { return set_pause(s, 1'700'000'600'000); },
         [](Settings& e) { e.pauza_pana = 1'700'000'600'000; }},
        {"inbox", [](Store& s) { return set_inbox(s, "/media/Înregistrări"); },
         [](Settings& e) { e.inbox = "/media/Înregistrări"; }},
        {"place blanks and controls", [](Store& s) { return set_place_name(s, " \t\x01\x7f\u00a0 "); },
         [](Settings& e) { e.loc_nume = ""; }},
        {"place 50 characters", [](Store& s) { return set_place_name(s, std::string(25, 'a') + std::string(25, 'b')); },
         [](Settings& e) { e.loc_nume = std::string(25, 'a') + std::string(15, 'b'); }},
        {"place 45 wide characters", [](Store& s) {
             std::string n;
             for (int i = 0; i < 45; ++i) n += "ț";
             return set_place_name(s, n);
         },
         [](Settings& e) {
             e.loc_nume.clear();
             for (int i = 0; i < 40; ++i) e.loc_nume += "ț";
         }},
        {"place blank before bell", [](Store& s) { return set_place_name(s, "  Casa \a"); },
         [](Settings& e) { e.loc_nume = "Casa "; }},
        {"place C1 control inside", [](Store& s) { return set_place_name(s, "Ca\u0085sa\u009f"); },
         [](Settings& e) { e.loc_nume = "Casa"; }},
        {"tunnel pasted command", [](Store& s) {
             return set_tunnel(s, true, "kroa", "x", "sudo cloudflared service install " + kTok + " \n");
         },
         [](Settings& e) { e.tunel = true; e.tunel_nume = "kroa"; e.tunel_adresa = "x"; e.tunel_token = kTok; }},
        {"tunnel token filtered", [](Store& s) { return set_tunnel(s, false, "", "", "a*b\u0103c+/=_-\u00a0\u3000"); },
         [](Settings& e) { e.tunel_nume = ""; e.tunel_token = "abc+/=_-"; }},
        {"tunnel token cut", [](Store& s) { return set_tunnel(s, false, "", "", std::string(1200, 'k')); },
         [](Settings& e) { e.tunel_nume = ""; e.tunel_token = std::string(1000, 'k'); }},
        {"tunnel name", [](Store& s) { return set_tunnel(s, false, " Casă mea-1_x.y ", "", std::nullopt); },
         [](Settings& e) { e.tunel_nume = "Casmea-1_x.y"; }},
        {"tunnel name 70", [](Store& s) { return set_tunnel(s, false, std::string(70, 'N'), "", std::nullopt); },
         [](Settings& e) { e.tunel_nume = std::string(60, 'N'); }},
        {"tunnel address https twice", [](Store& s) {
             return set_tunnel(s, false, "k", " https://https://casa.example.org// ", std::nullopt);
         },
         [](Settings& e) { e.tunel_nume = "k"; e.tunel_adresa = "casa.example.org"; }},
        {"tunnel address plain scheme", [](Store& s) {
             return set_tunnel(s, false, "k", "http://casa.example.org/", std::nullopt);
         },
         [](Settings& e) { e.tunel_nume = "k"; e.tunel_adresa = "http://casa.example.org"; }},
        {"tunnel address upper scheme", [](Store& s) {
             return set_tunnel(s, false, "k", "HTTPS://casa", std::nullopt);
         },
         [](Settings& e) { e.tunel_nume = "k"; e.tunel_adresa = "HTTPS://casa"; }},
        {"cf token blanks inside", [](Store& s) { return set_cloudflare_account(s, " ab cd\tef\u00e9 ", "exemplu.ro"); },
         [](Settings& e) { e.cf_token = "abcdef"; e.cf_domeniu = "exemplu.ro"; }},
        {"cf token cut", [](Store& s) { return set_cloudflare_account(s, std::string(250, '!'), "x.ro"); },
         [](Settings& e) { e.cf_token = std::string(200, '!'); e.cf_domeniu = "x.ro"; }},
        {"cf domain dots and blanks", [](Store& s) { return set_cloudflare_account(s, std::nullopt, " . . ."); },
         [](Settings& e) { e.cf_domeniu = default_cf_domain(); }},
        {"cf domain upper", [](Store& s) { return set_cloudflare_account(s, std::nullopt, "  ..Exemplu.RO.  "); },
         [](Settings& e) { e.cf_domeniu = "exemplu.ro"; }},
        {"cf domain unicode upper", [](Store& s) { return set_cloudflare_account(s, std::nullopt, "ȚARĂ.RO"); },
         [](Settings& e) { e.cf_domeniu = "țară.ro"; }},
        {"schedule stored", [](Store& s) {
             return set_schedule(s, Result<Program>(Program{true, {Interval{{1, 3}, "07:05", "09:00"}}}));
         },
         [](Settings& e) { e.program = Program{true, {Interval{{1, 3}, "07:05", "09:00"}}}; }},
    };
}

TEST(StoreSettingsChanges, EachRuleCleansAndSaves) {
    for (const SettingsChange& c : cases()) {
        StoreEnv env;
        auto store = env.load();
        // Start from non-default tokens so that "kept" and "replaced" differ.
        store->state.lock()->settings.tunel_token = "vechi-t";
        store->state.lock()->settings.cf_token = "vechi-c";
        Settings want = settings_snapshot(*store);
        c.expect(want);
        Status st = c.change(*store);
        ASSERT_TRUE(st.ok()) << c.what << ": " << st.error();
        EXPECT_EQ(settings_snapshot(*store), want) << c.what;
        EXPECT_EQ(env.settings_in_file(), want) << c.what << " (file)";
    }
}

TEST(StoreSettingsChanges, TokensAbsentKeepPresentReplace) {
    StoreEnv env;
    auto store = env.load();
    ASSERT_TRUE(set_tunnel(*store, true, "k", "a", kTok).ok());
    ASSERT_TRUE(set_tunnel(*store, true, "k", "a", std::nullopt).ok());
    EXPECT_EQ(settings_snapshot(*store).tunel_token, kTok);
    for (std::string_view empty : {std::string_view(""), std::string_view(" \t ")}) {
        ASSERT_TRUE(set_tunnel(*store, true, "k", "a", kTok).ok());
        ASSERT_TRUE(set_tunnel(*store, true, "k", "a", empty).ok());
        EXPECT_EQ(settings_snapshot(*store).tunel_token, "");
        EXPECT_EQ(env.settings_in_file().tunel_token, "");
    }
    ASSERT_TRUE(set_cloudflare_account(*store, "cf1", "x.ro").ok());
    ASSERT_TRUE(set_cloudflare_account(*store, std::nullopt, "y.ro").ok());
    EXPECT_EQ(settings_snapshot(*store).cf_token, "cf1");
    ASSERT_TRUE(set_cloudflare_account(*store, "  ", "y.ro").ok());
    EXPECT_EQ(settings_snapshot(*store).cf_token, "");
}

TEST(StoreSettingsChanges, ScheduleErrorChangesNothing) {
    StoreEnv env;
    auto store = env.load();
    const Program before{true, {Interval{{2}, "08:00", "09:00"}}};
    ASSERT_TRUE(set_schedule(*store, Result<Program>(before)).ok());
    const std::string file_before = test_support::read_file(env.file("setari.json"));
    Status st = set_schedule(*store, Result<Program>(err("gol")));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "gol");
    EXPECT_EQ(settings_snapshot(*store).program, before);
    EXPECT_EQ(test_support::read_file(env.file("setari.json")), file_before);
}

TEST(StoreSettingsChanges, KitAccountsMatchByNameAndKeepSources) {
    StoreEnv env;
    auto store = env.load();
    store->state.lock()->settings.web_conturi = {
        {"Ana", "h-vechi", std::vector<std::string>{"PC"}},
        {"ion", "h-ion", std::nullopt},
    };
    Kit kit;
    kit.loc = "  " + std::string(45, 'L') + " ";
    kit.adresa = "casa.example.org";
    kit.tunel_token = kTok;
    kit.conturi = {{"  ANA ", "h-nou"}, {"Maria", "h-m1"}, {" maria", "h-m2"}};
    ASSERT_TRUE(apply_kit_settings(*store, kit).ok());
    const Settings s = settings_snapshot(*store);
    EXPECT_EQ(s.loc_nume, std::string(40, 'L'));
    EXPECT_TRUE(s.tunel);
    EXPECT_EQ(s.tunel_nume, "");
    EXPECT_EQ(s.tunel_adresa, "casa.example.org");
    EXPECT_EQ(s.tunel_token, kTok);
    const std::vector<WebAccount> want = {
        {"Ana", "h-nou", std::vector<std::string>{"PC"}},
        {"ion", "h-ion", std::nullopt},
        {"Maria", "h-m2", std::nullopt},
    };
    EXPECT_EQ(s.web_conturi, want);
    EXPECT_EQ(env.settings_in_file(), s);
}

TEST(StoreSettingsChanges, SaveFailureIsReportedAndTheChangeStays) {
    StoreEnv env;
    auto store = env.load();
    std::filesystem::remove_all(env.folder());
    Status st = set_language(*store, "de");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "salvare|No such file or directory (os error 2)");
    EXPECT_EQ(settings_snapshot(*store).limba, "de");
}

TEST(StoreSettingsChanges, TwoThreadsChangingDifferentSettingsBothReachTheFile) {
    StoreEnv env;
    auto store = env.load();
    constexpr int kRounds = 1000;
    std::thread mic([&] {
        for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(set_pc_microphone(*store, true, "mic", 20 + i % 80).ok());
    });
    std::thread guard([&] {
        for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(set_guard(*store, true, "mare", static_cast<uint32_t>(i)).ok());
    });
    mic.join();
    guard.join();
    const Settings s = settings_snapshot(*store);
    EXPECT_EQ(s.pc_prag, 20u + (kRounds - 1) % 80);
    EXPECT_EQ(s.clip_zile, static_cast<uint32_t>(kRounds - 1));
    EXPECT_EQ(env.settings_in_file(), s);
}

}  // namespace
}  // namespace kroa
