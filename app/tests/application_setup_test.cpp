#include <gtest/gtest.h>

#include "application/app.hpp"
#include "application/app_state.hpp"
#include "application/setup.hpp"
#include "base/sha256.hpp"
#include "server/phone_server.hpp"
#include "store/register.hpp"
#include "store/settings_changes.hpp"
#include "updates/update_state.hpp"
#include "support/fake_shell.hpp"
#include "support/local_time.hpp"
#include "support/pcmic_support.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_test_client.hpp"

namespace kroa {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

std::string kit_text(const std::string& loc) {
    Kit k;
    k.loc = loc;
    k.adresa = "acasa.exemplu.ro";
    k.tunel_token = std::string(60, 'T');
    k.conturi = {{"mama", "pbkdf2-sha256$150000$abc$def"}};
    return write_kit(k);
}

struct ApplicationSetup : test_support::AppTest {
    std::unique_ptr<App> make_app(std::vector<std::string> args) {
        return std::make_unique<App>(shell, autostart, std::move(args), data_folder(), box, clock, audio);
    }
    PendingKit pending(App& app) { return app.state()->pending_kit.copy(); }
};

TEST_F(ApplicationSetup, FirstStartSwitchesStartWithTheSystemOnOnce) {
    {
        auto app = make_app({"kroa"});
        ASSERT_TRUE(setup_app(*app).ok());
        EXPECT_EQ(autostart.calls, std::vector<bool>{true});
        EXPECT_EQ(read_file((dir / "data/.pornire-automata").string()), "1");
    }
    // The user switches it off; later starts leave it off.
    autostart.on = false;
    for (int i = 0; i < 2; ++i) {
        auto app = make_app({"kroa"});
        ASSERT_TRUE(setup_app(*app).ok());
    }
    EXPECT_EQ(autostart.calls, std::vector<bool>{true});
}

TEST_F(ApplicationSetup, FailedEnablingStillWritesTheMarker) {
    autostart.write_error = "Permission denied (os error 13)";
    auto app = make_app({"kroa"});
    ASSERT_TRUE(setup_app(*app).ok());
    EXPECT_EQ(read_file((dir / "data/.pornire-automata").string()), "1");
    auto again = make_app({"kroa"});
    ASSERT_TRUE(setup_app(*again).ok());
    EXPECT_EQ(autostart.calls.size(), 1u) << "never tried again by itself";
}

TEST_F(ApplicationSetup, FailuresThatEndSetup) {
    test_support::FakeShell s;
    App no_folder(s, autostart, {"kroa"}, Err{"no home folder"}, box, clock, audio);
    Status a = setup_app(no_folder);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), "no home folder");

    shell.tray_error = "fara iconita";
    auto app = make_app({"kroa"});
    Status b = setup_app(*app);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), "fara iconita");
}

TEST_F(ApplicationSetup, HiddenFlagIsOneWholeExactArgument) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    };
    const Case cases[] = {
        {{"kroa", "--ascuns"}, true},
        {{"kroa", "x", "--ascuns"}, true},
        {{"kroa", "--ASCUNS"}, false},
        {{"kroa", "--ascuns=1"}, false},
        {{"kroa", " --ascuns"}, false},
        {{"kroa"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_hidden_flag(c.args), c.hidden) << c.args.back();
        test_support::FakeShell s;
        App app(s, autostart, c.args, (dir / "data").string(), box, clock, audio);
        ASSERT_TRUE(setup_app(app).ok());
        std::vector<std::string> events = s.events();
        bool hid = std::find(events.begin(), events.end(), "hide") != events.end();
        EXPECT_EQ(hid, c.hidden) << c.args.back();
    }
    // Without a window there is nothing to hide.
    test_support::FakeShell windowless;
    windowless.window = false;
    App app(windowless, autostart, {"kroa", "--ascuns"}, (dir / "data").string(), box, clock, audio);
    ASSERT_TRUE(setup_app(app).ok());
    for (const std::string& e : windowless.events()) EXPECT_NE(e, "hide");
}

TEST_F(ApplicationSetup, KitOnTheCommandLine) {
    write_file((dir / "Acasa.KROAKIT").string(), kit_text("Acasa"));
    write_file((dir / "Bunica.kroakit").string(), kit_text("Bunica"));
    // The extension test ignores case; the path is read as written; only the first counts.
    auto app = make_app({"kroa", "--ascuns", (dir / "Acasa.KROAKIT").string(), (dir / "Bunica.kroakit").string()});
    ASSERT_TRUE(setup_app(*app).ok());
    PendingKit p = pending(*app);
    ASSERT_TRUE(p.kit.has_value());
    EXPECT_EQ(p.kit->first, (dir / "Acasa.KROAKIT").string());
    EXPECT_EQ(p.kit->second.loc, "Acasa");
    EXPECT_EQ(p.kit_eroare, "");
    // The kit shows the window, and "--ascuns" hides it again at the end of setup.
    std::vector<std::string> ev = shell.events();
    auto show = std::find(ev.begin(), ev.end(), "show");
    auto hide = std::find(ev.begin(), ev.end(), "hide");
    ASSERT_NE(show, ev.end());
    ASSERT_NE(hide, ev.end());
    EXPECT_LT(show, hide);

    // A failed read drops the pending kit and keeps the error; the window is still shown.
    shell.clear_events();
    open_kit_from_args(*app, {"kroa", (dir / "lipsa.kroakit").string()});
    p = pending(*app);
    EXPECT_FALSE(p.kit.has_value());
    EXPECT_EQ(p.kit_eroare, "kit|No such file or directory (os error 2)");
    EXPECT_EQ(shell.events(), std::vector<std::string>{"show"});

    // Arguments without the extension change nothing and show nothing.
    shell.clear_events();
    open_kit_from_args(*app, {"kroa", (dir / "Acasa.kroakit.json").string(), "--ascuns"});
    EXPECT_EQ(pending(*app).kit_eroare, "kit|No such file or directory (os error 2)");
    EXPECT_TRUE(shell.events().empty());

    // A second launch shows the window and takes its kit.
    on_second_instance(*app, {"kroa", "--ascuns", (dir / "Bunica.kroakit").string()});
    p = pending(*app);
    ASSERT_TRUE(p.kit.has_value());
    EXPECT_EQ(p.kit->second.loc, "Bunica");
    EXPECT_EQ(p.kit_eroare, "");
    EXPECT_EQ(shell.events(), (std::vector<std::string>{"show", "show"}));
}

TEST_F(ApplicationSetup, KitBeforeAppStateIsIgnored) {
    write_file((dir / "a.kroakit").string(), kit_text("A"));
    auto app = make_app({"kroa"});
    open_kit_from_args(*app, {"kroa", (dir / "a.kroakit").string()});
    EXPECT_FALSE(app->state());
    EXPECT_TRUE(shell.events().empty());
}

}  // namespace
}  // namespace kroa

namespace kroa {
namespace {

TEST_F(ApplicationSetup, NewPhoneNotificationFollowsTheLanguageOfTheMoment) {
    auto app = make_app({"kroa"});
    ASSERT_TRUE(setup_app(*app).ok());
    StoreHandle store = app->state()->store;
    auto notify = make_new_phone_notifier(*app, store);
    ASSERT_TRUE(set_language(*store, "ro").ok());
    shell.clear_events();
    notify("Pixel <b>&");
    ASSERT_TRUE(set_language(*store, "de").ok());
    notify("Hol");
    EXPECT_EQ(shell.events(),
              (std::vector<std::string>{
                  "notify Kroa: telefon nou | Pixel <b>& vrea s\u0103 trimit\u0103 \u00eenregistr\u0103ri. Deschide Kroa ca "
                  "s\u0103-l accep\u021bi.",
                  "notify Kroa: neues Handy | Hol m\u00f6chte Aufnahmen senden. \u00d6ffne Kroa, um es anzunehmen."}));
}

TEST_F(ApplicationSetup, ANewPhoneAcceptedAutomaticallyIsNotifiedAsAccepted) {
    auto app = make_app({"kroa"});
    ASSERT_TRUE(setup_app(*app).ok());
    StoreHandle store = app->state()->store;
    auto notify = make_new_phone_notifier(*app, store);
    ASSERT_TRUE(set_language(*store, "en").ok());
    struct Case {
        bool auto_accept;
        const char* id;
        const char* name;
        const char* want;
    };
    for (const Case c : {Case{true, "tel-auto-0001", "Auto", "notify Kroa: new phone | Auto was accepted and sends recordings."},
                         Case{false, "tel-wait-0001", "Waits",
                              "notify Kroa: new phone | Waits wants to send recordings. Open Kroa to accept it."}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_auto_accept(*store, c.auto_accept).ok());
        Hello hello;
        hello.id = c.id;
        hello.key = "cheie-0123456789abcdef";
        hello.nume = c.name;
        ASSERT_TRUE(register_phone(*store, hello, *clock).new_phone);
        shell.clear_events();
        notify(c.name);
        EXPECT_EQ(shell.events(), (std::vector<std::string>{c.want}));
    }
}

}  // namespace
}  // namespace kroa

namespace kroa {
namespace {

namespace fs = std::filesystem;

// A reply's status code and body, from the raw bytes of a whole HTTPS exchange.
std::pair<int, std::string> status_and_body(const std::string& raw) {
    if (raw.size() < 12) return {0, raw};
    const std::size_t head_end = raw.find("\r\n\r\n");
    return {std::stoi(raw.substr(9, 3)), head_end == std::string::npos ? "" : raw.substr(head_end + 4)};
}

// A build without an update address or key never checks by itself, and its status says the
// updates are not set up; with both the task runs and the status shows nothing yet.
TEST_F(ApplicationSetup, ABuildWithoutUpdateSettingsDoesNotCheck) {
    struct Case {
        const char* name;
        UpdateSettings settings;
        bool checks;
        std::string eroare;
    };
    const Case cases[] = {
        {"no settings", {}, false, "neconfigurat"},
        {"an address without a key", {"https://127.0.0.1:9/latest.json", "", ""}, false, "neconfigurat"},
        {"a key without an address", {"", "a2V5", ""}, false, "neconfigurat"},
        {"both", {"https://127.0.0.1:9/latest.json", "a2V5", ""}, true, ""},
    };
    for (const Case& c : cases) {
        auto app = make_app({"kroa", "--headless"});
        app->update_settings = c.settings;
        ASSERT_TRUE(setup_app(*app).ok()) << c.name;
        UpdateState& u = *app->state()->update;
        EXPECT_EQ(u.running.load(), c.checks) << c.name;
        EXPECT_EQ(*u.stare.lock(), (Stare{"", "", 0, false, c.eroare})) << c.name;
    }
}

std::string https_request(const std::string& head, const std::string& body) {
    return head + "Host: kroa.local\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A clock years away from the machine's: what is filed shows which clock stamped it.
TEST_F(ApplicationSetup, FiledRecordingsTakeTheirTimeFromTheAppClock) {
    test_support::ScopedTz tz("UTC0");
    const int64_t now = test_support::local_ms(2031, 3, 4, 5, 6, 7);
    clock->set_wall(now - 60'000);
    App app(shell, autostart, {"kroa"}, data_folder(), box, clock, audio);
    ASSERT_TRUE(setup_app(app).ok());
    AppState& state = *app.state();
    const fs::path inbox = dir / "Kroa";
    ASSERT_TRUE(set_inbox(*state.store, inbox.string()).ok());
    const uint16_t port = state.server->status.copy().port;
    ASSERT_NE(port, 0);

    // A phone says hello through the phone server and is accepted.
    const std::string id = "telefon-ceas", key = "cheie-telefon-ceas-01";
    auto [hello_status, hello_body] = status_and_body(test_support::https_exchange(
        port, https_request("POST /v1/hello HTTP/1.1\r\n",
                            R"({"device_id":")" + id + R"(","key":")" + key + R"(","nume":"Hol"})")));
    ASSERT_EQ(hello_status, 200) << hello_body;
    ASSERT_TRUE(set_device_state(*state.store, id, DeviceStatus::acceptat).ok());
    EXPECT_EQ(find_device(*state.store, id)->prima_data, now - 60'000);
    clock->advance(60'000);

    // The phone's time is kept when the app's clock finds it plausible; without one, or with
    // one too far ahead of the app's clock, the time of receipt counts.
    struct Case {
        std::string data_header;
        std::string want;
    } cases[] = {
        {"", "2031-03-04/05-06-07_Hol_fara.wav"},
        {std::to_string(now + 3 * 3'600'000), "2031-03-04/08-06-07_Hol_azi.wav"},
        {std::to_string(now + 25 * 3'600'000), "2031-03-04/05-06-07_Hol_maine.wav"},
    };
    for (const Case& c : cases) {
        const std::string name = "x_" + c.want.substr(c.want.rfind('_') + 1);
        const std::string content = "sunet " + name;
        std::string head = "PUT /v1/fisier?sha256=" + sha256_hex(content) + "&offset=0 HTTP/1.1\r\n" +
                           "X-Kroa-Device: " + id + "\r\nX-Kroa-Key: " + key + "\r\nX-Kroa-Marime: " +
                           std::to_string(content.size()) + "\r\nX-Kroa-Nume: " + name + "\r\n";
        if (!c.data_header.empty()) head += "X-Kroa-Data: " + c.data_header + "\r\n";
        auto [status, body] = status_and_body(test_support::https_exchange(port, https_request(head, content)));
        ASSERT_EQ(status, 200) << body;
        EXPECT_EQ(TextJson::parse(body)["cale"], (inbox / c.want).string()) << c.data_header;
        EXPECT_EQ(read_file(inbox / c.want), content);
    }
    EXPECT_EQ(find_device(*state.store, id)->ultima_data, now);

    // The PC microphone hears one loud block; its clip is filed when the program quits.
    audio->set_devices({{{"m", "Microfon"}, {1, 16000, SampleFormat::I16}}}, 0);
    ASSERT_TRUE(set_pc_microphone(*state.store, true, "", 60).ok());
    start_pc_microphone(state.pc_mic);
    ASSERT_TRUE(test_support::eventually([&] { return pc_microphone_status(*state.pc_mic).asculta; }));
    clock->advance(100);
    ASSERT_TRUE(audio->deliver(test_support::flat(1600, 3277)));
    ASSERT_TRUE(test_support::eventually([&] { return state.pc_mic->level.load() == 80; }));
    quit_app(app);
    EXPECT_TRUE(fs::exists(inbox / "2031-03-04" / "05-06-07_PC_1s_v80.wav"));
}

}  // namespace
}  // namespace kroa
