#include <gtest/gtest.h>

#include <sys/stat.h>

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/commands.hpp"
#include "application/phone_apk.hpp"
#include "application/setup.hpp"
#include "application/status.hpp"
#include "base/file_read.hpp"
#include "base/sha256.hpp"
#include "kit/kit_file.hpp"
#include "store/clip_name.hpp"
#include "support/camera_rig.hpp"
#include "store/register.hpp"
#include "store/settings.hpp"
#include "support/fake_client.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr int64_t kNow = 1'714'550'400'000;  // 2024-05-01 08:00 UTC

struct ApplicationCommands : test_support::AppTest {
    App app{shell, autostart, {"kroa"}, data_folder(), box, clock, audio};
    Dispatcher dispatcher{app, command_table()};
    std::shared_ptr<test_support::ScriptedCamera> camera = std::make_shared<test_support::ScriptedCamera>();

    void SetUp() override {
        // The tunnel looks for its client only on the PATH a test gives, and downloads none.
        app.tunnel_client = TunnelClientSource{{}, nullptr};
        clock->set_wall(kNow);
        camera->devices_list = {{"USB", {{640, 480}}}, {"Laptop", {{1280, 720}}}};
        app.capture = camera;
        ASSERT_TRUE(setup_app(app).ok());
        shell.clear_events();
    }
    // A camera thread that a test (or guard mode's supervisor) started ends before the
    // test's folders go.
    void TearDown() override {
        if (!app.state()) return;
        (void)set_camera(store(), false, "");
        (void)set_guard(store(), false, "medie", 0);
        camera->open_gate();
        EXPECT_TRUE(test_support::eventually([&] { return !app.state()->camera->running.load(); }));
    }
    Store& store() { return *app.state()->store; }
    Settings settings() { return settings_snapshot(store()); }

    CommandReply call(const std::string& name, const std::string& args = "{}") {
        std::optional<CommandReply> got;
        CommandCall c;
        c.name = name;
        auto body = parse_json_strict(args);
        EXPECT_TRUE(body.ok()) << args;
        c.body = *body;
        c.reply = [&got](CommandReply r) { got = std::move(r); };
        dispatcher.answer(std::move(c));
        app.tasks().wait_idle();
        shell.run_posted();
        EXPECT_TRUE(got.has_value()) << name;
        return got.value_or(CommandReply::error("no answer"));
    }
    TextJson stare() {
        CommandReply r = call("stare");
        EXPECT_EQ(r.kind, CommandReply::Kind::Json) << r.data;
        return TextJson::parse(r.data);
    }
    // Makes every later settings save fail: the temporary file cannot be created.
    void break_saves() { ASSERT_EQ(mkdir((dir / "data/setari.tmp").c_str(), 0700), 0); }
};

TEST_F(ApplicationCommands, PauseEnds) {
    EXPECT_EQ(pause_end(-1, kNow), INT64_MAX);
    EXPECT_EQ(pause_end(INT64_MIN, kNow), INT64_MAX);
    EXPECT_EQ(pause_end(0, kNow), 0);
    EXPECT_EQ(pause_end(30, kNow), kNow + 1'800'000);
    EXPECT_EQ(pause_end(5000, kNow), kNow + 86'400'000);
    EXPECT_EQ(pause_end(INT64_MAX, kNow), kNow + 86'400'000);

    EXPECT_EQ(call("seteaza_pauza", R"({"minute":-1})"), CommandReply::null());
    EXPECT_EQ(settings().pauza_pana, INT64_MAX);
    TextJson s = stare();
    EXPECT_EQ(s["pauza_pana"].get<int64_t>(), INT64_MAX);
    EXPECT_TRUE(s["pauza_mereu"].get<bool>());

    // Refused arguments change nothing.
    for (const char* bad : {R"({"minute":1.5})", R"({"minute":"30"})", "{}"}) {
        CommandReply r = call("seteaza_pauza", bad);
        EXPECT_EQ(r.kind, CommandReply::Kind::Error) << bad;
        EXPECT_EQ(r.data.rfind("invalid args `minute` for command `seteaza_pauza`: ", 0), 0u) << r.data;
        EXPECT_EQ(settings().pauza_pana, INT64_MAX) << bad;
    }

    call("seteaza_pauza", R"({"minute":60})");
    s = stare();
    EXPECT_EQ(s["pauza_pana"].get<int64_t>(), kNow + 3'600'000);
    EXPECT_FALSE(s["pauza_mereu"].get<bool>());
    clock->advance(3'600'000);  // the pause has run out
    s = stare();
    EXPECT_EQ(s["pauza_pana"].get<int64_t>(), 0);
    EXPECT_EQ(settings().pauza_pana, kNow + 3'600'000) << "the status reads the setting, never changes it";
    call("seteaza_pauza", R"({"minute":0})");
    EXPECT_EQ(settings().pauza_pana, 0);
}

TEST_F(ApplicationCommands, SettingsAreCleanedByTheirRules) {
    EXPECT_EQ(call("seteaza_paza", R"({"on":true,"sens":"Mare","zile":5000})"), CommandReply::null());
    Settings s = settings();
    EXPECT_TRUE(s.paza_camera);
    EXPECT_EQ(s.paza_sens, "medie");
    EXPECT_EQ(s.clip_zile, 3650u);

    call("seteaza_limba", R"({"limba":"EN"})");
    EXPECT_EQ(settings().limba, "auto");
    call("seteaza_limba", R"({"limba":"de"})");
    EXPECT_EQ(settings().limba, "de");
    EXPECT_EQ(stare()["limba_efectiva"], "de");
    std::vector<std::string> ev = shell.events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), "relabel de");

    call("seteaza_camera", R"({"on":true,"nume":" Webcam "})");
    EXPECT_EQ(settings().camera_nume, " Webcam ");
    call("seteaza_accepta_automat", R"({"on":true})");
    call("seteaza_actualizari_auto", R"({"on":false})");
    call("seteaza_loc", R"({"nume":"  Acasa \u0007"})");
    s = settings();
    EXPECT_TRUE(s.accepta_automat);
    EXPECT_FALSE(s.actualizari_auto);
    EXPECT_EQ(s.loc_nume, "Acasa ");
    // Every change reached the file.
    auto file = read_settings_text(read_file(dir / "data/setari.json"));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->loc_nume, "Acasa ");
    EXPECT_EQ(file->clip_zile, 3650u);
}

TEST_F(ApplicationCommands, UpdateCommandsAnswerWithTheStatusOrTheError) {
    if (!build_update_settings().endpoint.empty()) GTEST_SKIP() << "this build has update settings";
    const std::string no_settings(kUpdatesNotSetUp);
    CommandReply checked = call("verifica_actualizare");
    ASSERT_EQ(checked.kind, CommandReply::Kind::Json) << checked.data;
    EXPECT_EQ(checked.data, R"({"noua":"","note":"","verificat_la":)" + std::to_string(kNow) +
                                R"(,"instaleaza":false,"eroare":")" + no_settings + R"("})");
    clock->advance(1000);
    EXPECT_EQ(call("instaleaza_actualizare"), CommandReply::error(no_settings));
    TextJson a = stare()["actualizare"];
    EXPECT_EQ(a["eroare"], no_settings);
    EXPECT_EQ(a["instaleaza"], false);
    EXPECT_EQ(a["verificat_la"], kNow);  // an install never stamps a check
}

TEST_F(ApplicationCommands, ScheduleIsNormalisedOrRefused) {
    EXPECT_EQ(call("seteaza_program", R"({"program":{"activ":true,"intervale":[]}})"), CommandReply::error("gol"));
    EXPECT_EQ(settings().program, Program{});
    EXPECT_EQ(call("seteaza_program", R"({"program":{"activ":true,"intervale":[{"zile":[1],"de":"25:00","pana":"07:00"}]}})"),
              CommandReply::error("ora"));
    EXPECT_EQ(call("seteaza_program", R"({"program":[true,[[[7,1,1,9],"8:5","9:00"]]]})"), CommandReply::null());
    Program p = settings().program;
    ASSERT_EQ(p.intervale.size(), 1u);
    EXPECT_EQ(p.intervale[0].zile, (std::vector<uint8_t>{1, 7}));
    EXPECT_EQ(p.intervale[0].de, "08:05");
    // 2024-05-01 is a Wednesday: outside the Monday and Sunday interval.
    test_support::ScopedEnv tz("TZ", "UTC");
    tzset();
    EXPECT_FALSE(stare()["program_acum"].get<bool>());
    call("seteaza_program", R"({"program":{"activ":false,"intervale":[]}})");
    EXPECT_TRUE(stare()["program_acum"].get<bool>());
    tzset();
}

TEST_F(ApplicationCommands, FailedSavesAnswerTheirText) {
    break_saves();
    struct Case {
        const char* name;
        const char* args;
    };
    const Case cases[] = {
        {"seteaza_pauza", R"({"minute":5})"},
        {"seteaza_limba", R"({"limba":"ro"})"},
        {"seteaza_accepta_automat", R"({"on":true})"},
        {"seteaza_loc", R"({"nume":"x"})"},
        {"seteaza_cf", R"({"domeniu":"a.ro"})"},
        {"seteaza_web", R"({"utilizator":"ana","parola":"parola-lunga"})"},
    };
    for (const Case& c : cases) {
        CommandReply r = call(c.name, c.args);
        EXPECT_EQ(r.kind, CommandReply::Kind::Error) << c.name;
        EXPECT_EQ(r.data.rfind("salvare|", 0), 0u) << c.name << ": " << r.data;
    }
    // Memory keeps the changes.
    EXPECT_EQ(settings().limba, "ro");
    EXPECT_EQ(settings().web_conturi.size(), 1u);
}

TEST_F(ApplicationCommands, RecordingsFolder) {
    std::string wanted = (dir / "inregistrari/noi").string();
    EXPECT_EQ(call("seteaza_inbox", R"({"cale":"  )" + wanted + R"(\n"})"), CommandReply::null());
    EXPECT_EQ(settings().inbox, wanted);
    struct stat st {};
    EXPECT_EQ(stat(wanted.c_str(), &st), 0);

    // A path that is or leads through something other than a folder is refused, and
    // nothing is stored.
    write_file(dir / "fisier", "x");
    std::filesystem::create_symlink(dir / "fisier", dir / "spre-fisier");
    std::filesystem::create_symlink(dir / "nicaieri", dir / "spre-nimic");
    const std::string not_folder = "Not a directory (os error 20)", missing = "No such file or directory (os error 2)";
    const std::pair<std::string, std::string> refused[] = {
        {(dir / "fisier/sub").string(), not_folder},
        {(dir / "fisier").string(), not_folder},
        {(dir / "spre-fisier").string(), not_folder},
        {(dir / "spre-nimic").string(), missing},
        {"   ", missing},
    };
    for (const auto& [path, why] : refused) {
        EXPECT_EQ(call("seteaza_inbox", TextJson{{"cale", path}}.dump()),
                  CommandReply::error("Nu pot crea folderul: " + why))
            << path;
        EXPECT_EQ(settings().inbox, wanted) << "nothing stored after a failure: " << path;
    }

    // Opening creates a deleted folder again.
    std::filesystem::remove_all(wanted);
    shell.clear_events();
    EXPECT_EQ(call("deschide_inbox"), CommandReply::null());
    EXPECT_EQ(stat(wanted.c_str(), &st), 0);
    EXPECT_EQ(shell.events(), std::vector<std::string>{"open " + wanted});
    shell.open_error = "Operation not supported (os error 95)";
    EXPECT_EQ(call("deschide_inbox"), CommandReply::error(shell.open_error));
    EXPECT_EQ(call("arata_fisier", R"({"cale":"/x/y.wav"})"), CommandReply::error(shell.open_error));
    shell.open_error.clear();
    shell.clear_events();
    EXPECT_EQ(call("arata_fisier", R"({"cale":"/x/y.wav"})"), CommandReply::null());
    EXPECT_EQ(shell.events(), std::vector<std::string>{"reveal /x/y.wav"});

    // A file where the folder was is never handed to the system to open.
    std::filesystem::remove_all(wanted);
    write_file(wanted, "x");
    shell.clear_events();
    EXPECT_EQ(call("deschide_inbox"), CommandReply::error(not_folder));
    EXPECT_EQ(shell.events(), std::vector<std::string>{});
}

// The switch or the device restarts the worker (which clears its status); a threshold alone
// is only handed over. Switched off throughout, so no capture starts.
TEST_F(ApplicationCommands, PcMicrophoneRestartsOnlyForSwitchOrDevice) {
    PcMicrophone& mic = *app.state()->pc_mic;
    auto mark = [&] { mic.status.lock()->eroare = "semn"; };
    struct Case {
        const char* args;
        bool restarts;
        uint32_t threshold;
    } cases[] = {
        {R"({"on":false,"nume":"","prag":70})", false, 70},
        {R"({"on":false,"nume":"","prag":5})", false, 20},
        {R"({"on":false,"nume":"Alt","prag":5})", true, 20},
        {R"({"on":false,"nume":"Alt","prag":120})", false, 99},
        {R"({"on":false,"nume":"alt","prag":40})", true, 40},
    };
    for (const Case& c : cases) {
        mark();
        EXPECT_EQ(call("seteaza_microfon_pc", c.args), CommandReply::null()) << c.args;
        EXPECT_EQ(pc_microphone_status(mic).eroare, c.restarts ? "" : "semn") << c.args;
        EXPECT_EQ(mic.threshold.load(), c.threshold) << c.args;
        EXPECT_EQ(settings().pc_prag, c.threshold) << c.args;
    }
    EXPECT_EQ(stare()["microfon"], TextJson::parse(R"({"asculta":false,"microfon":"","nivel":-1,"eroare":""})"));

    // A new recordings folder restarts the worker too.
    mark();
    EXPECT_EQ(call("seteaza_inbox", R"({"cale":")" + (dir / "alt").string() + R"("})"), CommandReply::null());
    EXPECT_EQ(pc_microphone_status(mic).eroare, "");

    EXPECT_EQ(call("redare_pc"), CommandReply::null());
    EXPECT_EQ(mic.mute_until.load(), kNow + 3000);

    // A folder whose save fails is still the one in memory, where phones' uploads go: the
    // worker moves with it.
    break_saves();
    mark();
    const std::string unsaved = (dir / "nesalvat").string();
    EXPECT_EQ(call("seteaza_inbox", TextJson{{"cale", unsaved}}.dump()).data.rfind("salvare|", 0), 0u);
    EXPECT_EQ(settings().inbox, unsaved);
    EXPECT_EQ(pc_microphone_status(mic).eroare, "");
}

TEST_F(ApplicationCommands, PhoneAppPackage) {
    if (!phone_apk_package()) {
        EXPECT_EQ(call("arata_apk"), CommandReply::error("apk|lipsa"));
    }
    const std::string package = "PK\x03\x04 pachet";
    ASSERT_TRUE(write_and_show_phone_apk(app, (dir / "data").string(), package).ok());
    std::string file = (dir / "data/Kroa-Kit/Kroa-telefon-0.3.3.apk").string();
    EXPECT_EQ(read_file(file), package);
    struct stat first {};
    ASSERT_EQ(stat(file.c_str(), &first), 0);
    // The same bytes are not written again; other bytes are replaced.
    ASSERT_TRUE(write_and_show_phone_apk(app, (dir / "data").string(), package).ok());
    struct stat second {};
    ASSERT_EQ(stat(file.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    write_file(file, "vechi");
    ASSERT_TRUE(write_and_show_phone_apk(app, (dir / "data").string(), package).ok());
    EXPECT_EQ(read_file(file), package);
    std::vector<std::string> ev = shell.events();
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "reveal " + file), 3);
    // The folder cannot be made: the system's text.
    write_file(dir / "plin", "");
    Status s = write_and_show_phone_apk(app, (dir / "plin").string(), package);
    EXPECT_EQ(s.error(), "Not a directory (os error 20)");
}

TEST_F(ApplicationCommands, WebAccountsAndTokens) {
    EXPECT_EQ(call("seteaza_web", R"({"utilizator":"  ","parola":"parola-lunga"})"), CommandReply::error("nume"));
    EXPECT_EQ(call("seteaza_web", R"({"utilizator":"ana","parola":"scurt"})"), CommandReply::error("parola_scurta"));
    EXPECT_EQ(call("seteaza_web", R"({"utilizator":"ana","parola":""})"), CommandReply::error("parola_lipsa"));
    EXPECT_EQ(call("seteaza_web", R"({"utilizator":"ana","parola":"parola-lunga"})"), CommandReply::null());
    EXPECT_EQ(call("seteaza_web", R"({"utilizator":"bob","parola":"parola-lunga"})"), CommandReply::null());
    EXPECT_EQ(call("seteaza_surse_cont", R"({"utilizator":"ana","surse":[]})"), CommandReply::null());
    EXPECT_EQ(call("seteaza_surse_cont", R"({"utilizator":"bob","surse":["PC"]})"), CommandReply::null());
    EXPECT_EQ(call("seteaza_surse_cont", R"({"utilizator":"bob","surse":null})"), CommandReply::null());
    TextJson web = stare()["web"];
    EXPECT_EQ(web["conturi"].dump(), R"([{"utilizator":"ana","surse":[]},{"utilizator":"bob","surse":null}])");
    EXPECT_EQ(call("sterge_cont_web", R"({"utilizator":" ANA "})"), CommandReply::null());
    EXPECT_EQ(call("sterge_cont_web", R"({"utilizator":"nimeni"})"), CommandReply::null());
    EXPECT_EQ(stare()["web"]["conturi"].size(), 1u);

    // A token is kept when the key is missing or null; a number is refused.
    EXPECT_EQ(call("seteaza_cf", R"({"token":"secret-cf-123","domeniu":" .Exemplu.RO. "})"), CommandReply::null());
    EXPECT_EQ(call("seteaza_cf", R"({"domeniu":"exemplu.ro"})"), CommandReply::null());
    EXPECT_EQ(call("seteaza_cf", R"({"token":null,"domeniu":"exemplu.ro"})"), CommandReply::null());
    EXPECT_EQ(settings().cf_token, "secret-cf-123");
    EXPECT_EQ(settings().cf_domeniu, "exemplu.ro");
    CommandReply bad = call("seteaza_cf", R"({"token":5,"domeniu":"x.ro"})");
    EXPECT_EQ(bad.data.rfind("invalid args `token` for command `seteaza_cf`: ", 0), 0u) << bad.data;
    EXPECT_EQ(settings().cf_domeniu, "exemplu.ro");
    CommandReply s = call("stare");
    EXPECT_EQ(s.data.find("secret-cf-123"), std::string::npos) << "the token never leaves";
    EXPECT_TRUE(TextJson::parse(s.data)["cf_token"].get<bool>());
    EXPECT_EQ(dump_compact(status_to_value(build_status(app, *app.state()))).find("secret-cf-123"), std::string::npos);
}

TEST_F(ApplicationCommands, TunnelFollowsItsSettingsAndAccounts) {
    const std::filesystem::path bin = dir / "bin";
    test_support::FakeClient::install(bin);
    test_support::FakeClient fake(bin);
    test_support::ScopedEnv path("PATH", bin.string());
    auto tunnel_state = [&] { return stare()["web"]["tunel_stare"]; };

    // Wanted, but nobody could sign in yet.
    EXPECT_EQ(call("seteaza_tunel", R"({"on":true,"nume":"casa","adresa":"https://casa.exemplu.ro/","token":null})"),
              CommandReply::null());
    EXPECT_EQ(tunnel_state().dump(), R"({"pornit":false,"conectat":false,"eroare":"fara_parola"})");
    EXPECT_EQ(stare()["web"]["tunel_adresa"], "casa.exemplu.ro");
    // The first account starts it; the next one leaves the running client alone.
    EXPECT_EQ(call("seteaza_web", R"({"utilizator":"ana","parola":"parola-lunga"})"), CommandReply::null());
    pid_t first = fake.wait_run(1);
    ASSERT_NE(first, 0);
    EXPECT_EQ(tunnel_state().dump(), R"({"pornit":true,"conectat":false,"eroare":""})");
    EXPECT_EQ(call("seteaza_web", R"({"utilizator":"bob","parola":"parola-lunga"})"), CommandReply::null());
    EXPECT_EQ(call("sterge_cont_web", R"({"utilizator":"ana"})"), CommandReply::null());
    // Nothing to wait for: a restart would show as a second run. The pause gives one a chance
    // to show; on a slow machine the check only gets weaker, it never fails wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fake.runs().size(), 1u);
    EXPECT_FALSE(test_support::process_gone(first));

    // New settings restart the client with them: here a token, which the status only admits to.
    const std::string token(60, 'T');
    EXPECT_EQ(call("seteaza_tunel", R"({"on":true,"nume":"casa","adresa":"casa.exemplu.ro","token":")" + token + R"("})"),
              CommandReply::null());
    EXPECT_TRUE(test_support::process_gone(first));
    pid_t second = fake.wait_run(2);
    ASSERT_NE(second, 0);
    EXPECT_EQ(fake.record(second).args, (std::vector<std::string>{"tunnel", "--no-autoupdate", "run"}));
    CommandReply text = call("stare");
    EXPECT_EQ(text.data.find(token), std::string::npos);
    EXPECT_TRUE(TextJson::parse(text.data)["web"]["tunel_token"].get<bool>());

    // Without accounts the tunnel stops and says why; switched off it is quiet.
    EXPECT_EQ(call("sterge_cont_web", R"({"utilizator":"bob"})"), CommandReply::null());
    EXPECT_TRUE(test_support::process_gone(second));
    EXPECT_EQ(tunnel_state().dump(), R"({"pornit":false,"conectat":false,"eroare":"fara_parola"})");
    EXPECT_EQ(call("seteaza_tunel", R"({"on":false,"nume":"casa","adresa":"","token":null})"), CommandReply::null());
    EXPECT_EQ(tunnel_state().dump(), R"({"pornit":false,"conectat":false,"eroare":""})");
    EXPECT_EQ(fake.runs().size(), 2u);
}

TEST_F(ApplicationCommands, StatusSourcesKitAndStartWithTheSystem) {
    {
        auto l = store().state.lock();
        auto phone = [](const char* id, const char* name, DeviceStatus st) {
            Device d;
            d.id = id;
            d.key_hash = "cheie-secreta";
            d.nume = name;
            d.stare = st;
            return d;
        };
        l->devices = {phone("1", "Sufragerie", DeviceStatus::acceptat), phone("2", "Hol", DeviceStatus::asteptare),
                      phone("3", "Baie", DeviceStatus::refuzat), phone("4", "Sufragerie", DeviceStatus::acceptat)};
    }
    CommandReply text = call("stare");
    EXPECT_EQ(text.data.find("cheie-secreta"), std::string::npos);
    TextJson s = TextJson::parse(text.data);
    EXPECT_EQ(s["web"]["surse"].dump(), R"(["PC","Sufragerie","Sufragerie"])");
    EXPECT_EQ(s["telefoane"].size(), 4u);
    EXPECT_EQ(s["telefoane"][1]["stare"], "asteptare");
    EXPECT_EQ(s["etichete_ramase"], -1);
    EXPECT_EQ(s["kit"], nullptr);
    EXPECT_EQ(s["kit_eroare"], "");

    // The start-with-the-system state is read anew; a failure reads as off.
    autostart.on = true;
    EXPECT_TRUE(stare()["pornire_cu_windows"].get<bool>());
    autostart.read_error = "Permission denied (os error 13)";
    EXPECT_FALSE(stare()["pornire_cu_windows"].get<bool>());

    open_kit_from_args(app, {"kroa", (dir / "lipsa.kroakit").string()});
    s = stare();
    EXPECT_EQ(s["kit"], nullptr);
    EXPECT_EQ(s["kit_eroare"], "kit|No such file or directory (os error 2)");
}

TEST_F(ApplicationCommands, KitsAreChosenAppliedOrDropped) {
    // An account the kit renames only by case and blanks keeps its name and sources.
    ASSERT_EQ(call("seteaza_web", R"({"utilizator":"Mama","parola":"parola-veche"})"), CommandReply::null());
    ASSERT_EQ(call("seteaza_surse_cont", R"({"utilizator":"Mama","surse":["PC"]})"), CommandReply::null());
    ASSERT_EQ(call("seteaza_web", R"({"utilizator":"ion","parola":"parola-lui-ion"})"), CommandReply::null());
    {
        auto sessions = app.state()->web->sessions.lock();
        (*sessions)["s-mama"] = Session{"Mama", kNow + 3'600'000};
        (*sessions)["s-ion"] = Session{"ion", kNow + 3'600'000};
    }
    Kit kit;
    kit.kroakit = 1;
    kit.loc = "  Casa de la munte ";
    kit.adresa = "casa.exemplu.ro";
    kit.tunel_token = std::string(60, 'T');
    kit.conturi = {{" mama ", "pbkdf2-sha256$150000$s$h1"}, {"Tata", "pbkdf2-sha256$150000$s$h2"}};
    const std::string path = (dir / "Casa.KROAKIT").string();
    ASSERT_TRUE(write_kit_file(path, kit).ok());

    EXPECT_EQ(call("alege_kit", R"({"cale":")" + (dir / "Casa.json").string() + R"("})"), CommandReply::null());
    EXPECT_EQ(stare()["kit"], nullptr);
    EXPECT_EQ(call("alege_kit", R"({"cale":")" + path + R"("})"), CommandReply::null());
    EXPECT_EQ(stare()["kit"].dump(),
              R"({"fisier":")" + path + R"(","loc":"  Casa de la munte ","adresa":"casa.exemplu.ro","conturi":[" mama ","Tata"]})");
    EXPECT_EQ(call("aplica_kit"), CommandReply::json(R"("  Casa de la munte ")"));

    Settings s = settings();
    EXPECT_EQ(s.loc_nume, "Casa de la munte");
    EXPECT_TRUE(s.tunel);
    EXPECT_EQ(s.tunel_nume, "");
    EXPECT_EQ(s.tunel_adresa, "casa.exemplu.ro");
    EXPECT_EQ(s.tunel_token, kit.tunel_token);
    ASSERT_EQ(s.web_conturi.size(), 3u);
    EXPECT_EQ(s.web_conturi[0].utilizator, "Mama");
    EXPECT_EQ(s.web_conturi[0].parola, "pbkdf2-sha256$150000$s$h1");
    EXPECT_EQ(s.web_conturi[0].surse, std::optional<std::vector<std::string>>(std::vector<std::string>{"PC"}));
    EXPECT_EQ(s.web_conturi[2].utilizator, "Tata");
    EXPECT_EQ(s.web_conturi[2].surse, std::nullopt);
    // The changed account signs in again; the others stay signed in.
    {
        auto sessions = app.state()->web->sessions.lock();
        EXPECT_EQ(sessions->count("s-mama"), 0u);
        EXPECT_EQ(sessions->count("s-ion"), 1u);
    }
    EXPECT_TRUE(stare()["web"]["tunel_stare"]["pornit"].get<bool>());
    EXPECT_EQ(stare()["kit"], nullptr);
    EXPECT_EQ(call("aplica_kit"), CommandReply::error("kit|niciun kit"));
    EXPECT_TRUE(std::filesystem::exists(path)) << "the kit file stays";

    // A failed read after a good one leaves no kit and shows the error; dropping clears it.
    EXPECT_EQ(call("alege_kit", R"({"cale":")" + path + R"("})"), CommandReply::null());
    write_file((dir / "rau.kroakit").string(), "{}");
    EXPECT_EQ(call("alege_kit", R"({"cale":")" + (dir / "rau.kroakit").string() + R"("})"), CommandReply::null());
    TextJson st = stare();
    EXPECT_EQ(st["kit"], nullptr);
    EXPECT_EQ(st["kit_eroare"], "kit|nu e un kit Kroa");
    EXPECT_EQ(call("renunta_kit"), CommandReply::null());
    EXPECT_EQ(stare()["kit_eroare"], "");
    EXPECT_EQ(call("aplica_kit"), CommandReply::error("kit|niciun kit"));
}

TEST_F(ApplicationCommands, CloudflareCommandsNeedATokenAndAPlainDomain) {
    EXPECT_EQ(call("fa_kit", R"({"loc":"Casa"})"), CommandReply::error("kit|fara cheie API"));
    CommandReply missing = call("fa_kit");
    EXPECT_EQ(missing.data.rfind("invalid args `loc` for command `fa_kit`: ", 0), 0u) << missing.data;
    // The stored domain is not a host name: nothing goes out.
    {
        auto l = store().state.lock();
        l->settings.cf_domeniu = "exemplu.ro/../x";
        l->settings.cf_token = "secret-cf";
    }
    EXPECT_EQ(call("verifica_cf"), CommandReply::error("kit|domeniul"));
    EXPECT_EQ(call("fa_kit", R"({"loc":"Casa"})"), CommandReply::error("kit|domeniul"));
}

TEST_F(ApplicationCommands, CameraDevicesPicturesAndStatus) {
    EXPECT_EQ(call("camere_pc"), CommandReply::json(R"(["USB","Laptop"])"));
    EXPECT_EQ(call("imagine_camera"), CommandReply::error("oprita"));
    EXPECT_EQ(stare()["camera_stare"].dump(),
              R"({"activa":false,"eroare":"","paza":false,"filmeaza":false,"miscare":0.0,"paza_eroare":""})");

    call("seteaza_camera", R"({"on":true,"nume":"Laptop"})");
    EXPECT_EQ(call("imagine_camera"), CommandReply::error("porneste"));
    EXPECT_TRUE(stare()["camera_stare"]["activa"].get<bool>());
    ASSERT_TRUE(camera->allow(1));
    EXPECT_EQ(camera->last_opened(), "1") << "the camera chosen by name";
    CommandReply picture = call("imagine_camera");
    ASSERT_EQ(picture.kind, CommandReply::Kind::Bytes) << picture.data;
    EXPECT_EQ(picture.data.substr(0, 3), "\xFF\xD8\xFF") << "a JPEG file";
}

TEST_F(ApplicationCommands, QuittingFilesTheOpenCameraClip) {
    call("seteaza_inbox", nlohmann::json({{"cale", (dir / "inbox").string()}}).dump());
    call("seteaza_paza", R"({"on":true,"sens":"medie","zile":0})");
    camera->script = [this](uint64_t n) {
        clock->advance(200);
        return test_support::ScriptedCamera::Read{test_support::band(n), ""};
    };
    camera_worker_start(app.state()->camera);  // as guard mode's supervisor does
    ASSERT_TRUE(camera->allow(30));
    ASSERT_TRUE(stare()["camera_stare"]["filmeaza"].get<bool>());

    quit_app(app);
    EXPECT_FALSE(stare()["camera_stare"]["filmeaza"].get<bool>());
    std::vector<std::string> clips, partial;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir / "inbox")) {
        const std::string name = e.path().filename().string();
        if (parse_clip_name(name)) clips.push_back(name);
        if (name.rfind("cam-", 0) == 0) partial.push_back(name);
    }
    EXPECT_EQ(clips.size(), 1u);
    EXPECT_TRUE(partial.empty());
}

TEST_F(ApplicationCommands, StatusCallbackOfTheWebPage) {
    test_support::FakeShell other_shell;
    App fresh(other_shell, autostart, {"kroa"}, (dir / "other").string(), box, clock, audio);
    EXPECT_FALSE(web_status_callback(fresh).has_value()) << "nothing before setup registers AppState";
    std::optional<ValueJson> v = web_status_callback(app);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->begin().key(), "accepta_automat");
    EXPECT_EQ((*v)["acum"].get<int64_t>(), kNow);
    // The running phone server's status, its certificate the one in the data folder.
    const ValueJson& server = (*v)["server"];
    Result<std::string> cert = read_whole_file((store().data_folder / "certificat.der").string());
    ASSERT_TRUE(cert.ok());
    EXPECT_EQ(server["amprenta"], sha256_hex(*cert));
    EXPECT_EQ(server["ruleaza"], true);
    EXPECT_NE(server["port"], 0);
    EXPECT_EQ(server["eroare"], "");
}

TEST_F(ApplicationCommands, LiveListAndListening) {
    LiveState& live = *app.state()->server->live_state;
    EXPECT_EQ(call("live"), CommandReply::json(R"({"acum":)" + std::to_string(kNow) + R"(,"surse":[]})"));
    live.update_live_level("Hol", 40, true, 55, false);
    EXPECT_EQ(call("live"), CommandReply::json(R"({"acum":)" + std::to_string(kNow) +
                                               R"(,"surse":[{"inregistreaza":true,"ms":)" + std::to_string(kNow) +
                                               R"(,"nivel":40,"nume":"Hol","prag":55,"sunet":false}]})"));
    EXPECT_TRUE(live.is_live_view_watched());

    // dupa 0 only marks the source listened and gives the newest number.
    EXPECT_EQ(call("asculta", R"({"sursa":"Hol","dupa":0})"), CommandReply::bytes(std::string("\x01\0\0\0\0\0\0\0", 8)));
    EXPECT_TRUE(live.is_source_listened("Hol"));
    live.push_live_chunk("Hol", {1, -2});
    EXPECT_EQ(call("asculta", R"({"sursa":"Hol","dupa":1})"),
              CommandReply::bytes(std::string("\x02\0\0\0\0\0\0\0\x01\0\xfe\xff", 12)));
    EXPECT_EQ(call("asculta", R"({"sursa":"Hol","dupa":-1})").kind, CommandReply::Kind::Error);
}

}  // namespace
}  // namespace kroa

namespace kroa {
namespace {

TEST_F(ApplicationCommands, DaysRecordingsAndNotes) {
    std::string inbox = settings().inbox;
    ASSERT_EQ(inbox.rfind(dir.path().string(), 0), 0u) << "the test's files stay in its folder";
    std::string day = inbox + "/2024-05-01";
    std::filesystem::create_directories(day);
    write_file(day + "/08-15-00_Hol_4s_v70.wav", "RIFF....WAVE");
    write_file(day + "/08-20-00_Camera_10s_m12.mp4", "....ftyp");

    EXPECT_EQ(call("zile"), CommandReply::json(R"([{"zi":"2024-05-01","zgomote":1,"secunde":4}])"));
    CommandReply view = call("zi", R"({"zi":"2024-05-01"})");
    ASSERT_EQ(view.kind, CommandReply::Kind::Json) << view.data;
    TextJson v = TextJson::parse(view.data);
    EXPECT_EQ(v["evenimente"].size(), 1u);
    EXPECT_EQ(v["clipuri"].size(), 1u);
    EXPECT_EQ(call("zi", "{}"),
              CommandReply::error("invalid args `zi` for command `zi`: command zi missing required key zi"));

    std::string wav = day + "/08-15-00_Hol_4s_v70.wav";
    EXPECT_EQ(call("audio", R"({"cale":")" + wav + R"("})"), CommandReply::bytes("RIFF....WAVE"));
    EXPECT_EQ(call("video", R"({"cale":")" + day + R"(/08-20-00_Camera_10s_m12.mp4"})"),
              CommandReply::bytes("....ftyp"));
    EXPECT_EQ(call("video", R"({"cale":")" + wav + R"("})"), CommandReply::error("fisier necunoscut"));
    EXPECT_EQ(call("audio", R"({"cale":"/etc/passwd"})"), CommandReply::error("fisier necunoscut"));

    EXPECT_EQ(call("seteaza_nota", R"({"cale":")" + wav + R"(","text":"  usa   trântită "})"),
              CommandReply::json(R"("usa trântită")"));
    EXPECT_EQ(TextJson::parse(call("zi", R"({"zi":"2024-05-01"})").data)["evenimente"][0]["nota"], "usa trântită");
    EXPECT_EQ(call("seteaza_nota", R"({"cale":"/tmp/x.wav","text":"a"})"), CommandReply::error("fisier necunoscut"));
    EXPECT_EQ(call("sterge_zgomote", R"({"cai":["/etc/passwd"]})"), CommandReply::error("fisier necunoscut: passwd"));
}

}  // namespace
}  // namespace kroa

namespace kroa {
namespace {

TEST_F(ApplicationCommands, Phones) {
    Hello hello;
    hello.id = "telefon-1";
    hello.key = std::string(32, 'k');
    hello.nume = "Hol";
    ASSERT_EQ(register_phone(store(), hello, *clock).state, DeviceStatus::asteptare);
    EXPECT_EQ(stare()["web"]["surse"].dump(), R"(["PC"])");

    EXPECT_EQ(call("accepta", R"({"id":"necunoscut"})"), CommandReply::json("false"));
    EXPECT_EQ(call("accepta", R"({"id":"telefon-1"})"), CommandReply::json("true"));
    TextJson s = stare();
    EXPECT_EQ(s["telefoane"][0]["stare"], "acceptat");
    EXPECT_EQ(s["web"]["surse"].dump(), R"(["PC","Hol"])");
    EXPECT_EQ(s.dump().find("kkkk"), std::string::npos) << "no key material in the status";

    EXPECT_EQ(call("redenumeste", R"({"id":"telefon-1","nume":"PC"})"), CommandReply::json("true"));
    EXPECT_EQ(stare()["telefoane"][0]["nume"], "PC 2");
    EXPECT_EQ(call("refuza", R"({"id":"telefon-1"})"), CommandReply::json("true"));
    EXPECT_EQ(stare()["web"]["surse"].dump(), R"(["PC"])");
    EXPECT_EQ(call("elimina", R"({"id":"telefon-1"})"), CommandReply::json("true"));
    EXPECT_EQ(call("elimina", R"({"id":"telefon-1"})"), CommandReply::json("false"));
    EXPECT_EQ(stare()["telefoane"].dump(), "[]");
}

}  // namespace
}  // namespace kroa
