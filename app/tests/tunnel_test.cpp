#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "tunnel_client_download/download.hpp"
#include "platform/child_process.hpp"
#include "store/store.hpp"
#include "support/store_support.hpp"
#include "support/clock_fake.hpp"
#include "support/fake_client.hpp"
#include "support/signed_repo.hpp"
#include "tunnel/tunnel_client.hpp"
#include "tunnel/tunnel_state.hpp"

namespace kroa {
namespace {

using test_support::eventually;
using test_support::FakeClock;
using test_support::FakeClient;
using test_support::process_gone;

const std::string kToken = "eyJhIjoiYWNjb3VudCIsInQiOiJ0dW5uZWwiLCJzIjoic2VjcmV0In0=";

// A download the test lets finish when it wants, counting its calls.
class HeldDownload {
public:
    Status operator()(const std::string& target) {
        std::unique_lock<std::mutex> l(mu_);
        ++calls_;
        cv_.notify_all();
        cv_.wait(l, [&] { return released_; });
        if (result_) FakeClient::install(std::filesystem::path(target).parent_path());
        ++finished_;
        return result_;
    }
    int finished() {
        std::lock_guard<std::mutex> l(mu_);
        return finished_;
    }
    void release(Status result) {
        std::lock_guard<std::mutex> l(mu_);
        released_ = true;
        result_ = std::move(result);
        cv_.notify_all();
    }
    int calls() {
        std::lock_guard<std::mutex> l(mu_);
        return calls_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
    Status result_ = ok_status();
    int calls_ = 0;
    int finished_ = 0;
};

class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(bin);
        store = env.load();
    }
    void TearDown() override {
        if (tunnel) stop_tunnel(*tunnel);
        if (held) held->release(err("test over"));
    }

    TunnelHandle make(TunnelDownload download = nullptr) {
        if (!download) download = [](const std::string&) { return Status(err("descarcare|test")); };
        tunnel = kill_stale_tunnel(store, TunnelClientSource{{}, std::move(download)}, clock);
        return tunnel;
    }
    // The settings a tunnel reads at its restart.
    void want(bool on, std::string name, std::string token, bool account = true) {
        ASSERT_TRUE(change_settings(*store, [&](Settings& s) {
                        s.tunel = on;
                        s.tunel_nume = name;
                        s.tunel_token = token;
                        s.web_conturi.clear();
                        if (account) s.web_conturi.push_back(WebAccount{"ana", "pbkdf2-sha256$1$s$h", std::nullopt});
                    }).ok());
    }
    TunnelStatus status() { return tunnel_status(*tunnel); }
    bool status_is(const TunnelStatus& s) {
        return eventually([&] { return status() == s; });
    }
    std::filesystem::path data(const std::string& name) const { return env.folder() / name; }

    test_support::StoreEnv env;
    std::filesystem::path bin = env.dir / "bin";
    test_support::ScopedEnv path{"PATH", bin.string()};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeClient fake{bin};
    StoreHandle store;
    TunnelHandle tunnel;
    std::shared_ptr<HeldDownload> held;
};

// ---- one run of the client ----

using TunnelClient = TunnelTest;

TEST_F(TunnelClient, NamedModeStartsTheClientWithItsConfiguration) {
    FakeClient::install(bin);
    // A token in Kroa's own environment must not reach a named tunnel's client.
    test_support::ScopedEnv stray{"TUNNEL_TOKEN", "from-the-shell"};
    want(true, "casa", "");
    make();
    restart_tunnel(tunnel);
    pid_t pid = fake.wait_run(1);
    ASSERT_NE(pid, 0);

    test_support::ClientRun run = fake.record(pid);
    const std::string config = data("cloudflared-kroa.yml").string();
    EXPECT_EQ(run.args, (std::vector<std::string>{"tunnel", "--no-autoupdate", "--config", config, "run", "casa"}));
    EXPECT_EQ(test_support::read_file(config),
              "# Scris de Kroa la fiecare pornire. Tunelul trimite totul la pagina web Kroa de pe acest PC.\n"
              "tunnel: casa\n"
              "ingress:\n"
              "  - service: http://127.0.0.1:47895\n");
    EXPECT_EQ(std::count_if(run.env.begin(), run.env.end(), [](auto& e) { return e.rfind("TUNNEL_TOKEN=", 0) == 0; }), 0);
    // Nothing but the three standard streams: input and output discarded, errors to Kroa.
    ASSERT_EQ(run.fds.size(), 3u) << ::testing::PrintToString(run.fds);
    EXPECT_EQ(run.fds[0], "/dev/null");
    EXPECT_EQ(run.fds[1], "/dev/null");
    EXPECT_EQ(run.fds[2].rfind("pipe:", 0), 0u) << run.fds[2];
    EXPECT_EQ(test_support::read_file(data("tunel.pid")), std::to_string(pid));
    EXPECT_EQ(status(), (TunnelStatus{true, false, ""}));
}

TEST_F(TunnelClient, TokenModePassesTheTokenOnlyInTheEnvironment) {
    FakeClient::install(bin);
    fake.script("say t ERR token " + kToken + " refused\n");
    want(true, "casa", kToken);
    make();
    restart_tunnel(tunnel);
    pid_t pid = fake.wait_run(1);
    ASSERT_NE(pid, 0);
    test_support::ClientRun run = fake.record(pid);
    EXPECT_EQ(run.args, (std::vector<std::string>{"tunnel", "--no-autoupdate", "run"}));
    EXPECT_EQ(std::count(run.env.begin(), run.env.end(), "TUNNEL_TOKEN=" + kToken), 1);
    EXPECT_FALSE(std::filesystem::exists(data("cloudflared-kroa.yml")));
    // What the client says about the token is kept, the token itself is not.
    ASSERT_TRUE(status_is({true, false, "token [token] refused"})) << status().eroare;
    EXPECT_EQ(test_support::read_file(data("tunel.log")), "t ERR token [token] refused\n");
}

TEST_F(TunnelClient, StatusFollowsTheClientUntilItExits) {
    FakeClient::install(bin);
    fake.script(
        "say 2024 INF Starting tunnel\n"
        "await connect\n"
        "say 2024 INF Registered tunnel connection connIndex=0\n"
        "await fail\n"
        "crlf 2024 ERR connection lost\n"
        "await end\n"
        "exit 3\n");
    want(true, "casa", "");
    make();
    restart_tunnel(tunnel);
    pid_t pid = fake.wait_run(1);
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(status_is({true, false, ""}));
    fake.go("connect");
    EXPECT_TRUE(status_is({true, true, ""})) << status().eroare;
    fake.go("fail");
    // Still connected as far as the page goes; the message is there too.
    EXPECT_TRUE(status_is({true, true, "connection lost"})) << status().eroare;
    fake.go("end");
    // The run returns the last error line, and the tunnel waits for its next run.
    EXPECT_TRUE(status_is({true, false, "connection lost"})) << status().eroare;
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(data("tunel.pid")); }));
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(test_support::read_file(data("tunel.log")),
              "2024 INF Starting tunnel\n2024 INF Registered tunnel connection connIndex=0\n2024 ERR connection lost\n");
}

TEST_F(TunnelClient, AClientThatExitsIsRunAgainAfterTheRetryPause) {
    FakeClient::install(bin);
    fake.script("say 2024 INF first run\nexit 3\n", 1);
    fake.script("say 2024 ERR second run\n", 2);
    want(true, "casa", "");
    make();
    restart_tunnel(tunnel);
    ASSERT_NE(fake.wait_run(1), 0);
    ASSERT_TRUE(status_is({true, false, "cloudflared s-a oprit (cod 3)"})) << status().eroare;
    EXPECT_FALSE(std::filesystem::exists(data("tunel.pid")));

    // The pause is counted on the tunnel's clock, not the wall's.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock->advance(kTunnelRetryMs - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fake.runs().size(), 1u);
    clock->advance(1);
    pid_t second = fake.wait_run(2);
    ASSERT_NE(second, 0);
    EXPECT_TRUE(status_is({true, false, "second run"})) << status().eroare;
    // tunel.log starts empty for every client.
    EXPECT_TRUE(eventually([&] { return test_support::read_file(data("tunel.log")) == "2024 ERR second run\n"; }))
        << test_support::read_file(data("tunel.log"));
    EXPECT_EQ(test_support::read_file(data("tunel.pid")), std::to_string(second));
}

TEST_F(TunnelClient, EachRunSaysWhatItDid) {
    // A run that printed no error line ends with its own exit code, never with the words of
    // a run before it.
    FakeClient::install(bin);
    struct Case {
        std::string script;
        std::string eroare;
    };
    const Case cases[] = {
        {"say 2024 ERR first failure\nexit 1\n", "first failure"},
        {"exit 1\n", "cloudflared s-a oprit (cod 1)"},
        {"say 2024 INF Starting tunnel\nexit 4\n", "cloudflared s-a oprit (cod 4)"},
        {"say 2024 ERR lost\nsay 2024 INF Registered tunnel connection\nexit 2\n", "cloudflared s-a oprit (cod 2)"},
        {"say 2024 ERR fifth failure\nexit 1\n", "fifth failure"},
    };
    // Each run waits for the test's word before it speaks, so no run ends unseen.
    auto word = [](std::size_t i) { return "go-" + std::to_string(i + 1); };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        fake.script("await " + word(i) + "\n" + cases[i].script, static_cast<int>(i + 1));
    want(true, "casa", "");
    make();
    restart_tunnel(tunnel);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (i > 0) {
            // The next run comes after the pause, however late the thread starts counting it.
            ASSERT_TRUE(eventually([&] {
                clock->advance(kTunnelRetryMs);
                return fake.runs().size() > i;
            })) << "run " << i + 1;
        }
        fake.go(word(i));
        EXPECT_TRUE(status_is({true, false, cases[i].eroare})) << "run " << i + 1 << ": " << status().eroare;
    }
}

TEST_F(TunnelClient, NamedModeWritesItsConfigurationAtEveryRun) {
    FakeClient::install(bin);
    fake.script("exit 1\n");
    want(true, "casa", "");
    make();
    restart_tunnel(tunnel);
    ASSERT_TRUE(status_is({true, false, "cloudflared s-a oprit (cod 1)"}));
    test_support::write_file(data("cloudflared-kroa.yml"), "changed by hand");
    clock->advance(kTunnelRetryMs);
    ASSERT_NE(fake.wait_run(2), 0);
    EXPECT_EQ(test_support::read_file(data("cloudflared-kroa.yml")), tunnel_config_text("casa"));
}

TEST_F(TunnelClient, AClientThatCannotStartEndsTheRun) {
    // The first place holds a client that may not be run: the downloaded one is not tried.
    FakeClient::install(bin, 0644);
    FakeClient::install(data("cloudflared"));
    FakeClient downloaded(data("cloudflared"));
    want(true, "casa", "");
    make();
    restart_tunnel(tunnel);
    ASSERT_TRUE(status_is({true, false, "Permission denied (os error 13)"})) << status().eroare;
    EXPECT_TRUE(downloaded.runs().empty());
    EXPECT_FALSE(std::filesystem::exists(data("tunel.pid")));
}

TEST_F(TunnelClient, AMissingClientIsDownloadedAndThenRun) {
    held = std::make_shared<HeldDownload>();
    want(true, "casa", "");
    make([h = held](const std::string& target) { return (*h)(target); });
    restart_tunnel(tunnel);
    ASSERT_TRUE(eventually([&] { return held->calls() == 1; }));
    EXPECT_EQ(status(), (TunnelStatus{true, false, "descarc_cloudflared"}));
    held->release(ok_status());
    FakeClient downloaded(data("cloudflared"));
    ASSERT_NE(downloaded.wait_run(1), 0);
    EXPECT_TRUE(status_is({true, false, ""})) << status().eroare;
}

TEST_F(TunnelClient, AFailedDownloadIsTriedAgainAfterThePause) {
    held = std::make_shared<HeldDownload>();
    held->release(err("descarcare|404 Not Found"));
    want(true, "casa", "");
    make([h = held](const std::string& target) { return (*h)(target); });
    restart_tunnel(tunnel);
    ASSERT_TRUE(status_is({true, false, "descarcare|404 Not Found"})) << status().eroare;
    EXPECT_EQ(held->calls(), 1);
    clock->advance(kTunnelRetryMs);
    EXPECT_TRUE(eventually([&] { return held->calls() == 2; }));
}

TEST_F(TunnelClient, NoClientAndNoDownloadSaysTheClientIsMissing) {
    // Without a download, and with a build that names no repository to download from.
    const TunnelDownload no_repository = [](const std::string&) { return Status(err(std::string(kNoRepositoryText))); };
    for (const TunnelDownload& download : {TunnelDownload{}, no_repository}) {
        want(true, "casa", "");
        if (tunnel) stop_tunnel(*tunnel);
        tunnel = kill_stale_tunnel(store, TunnelClientSource{{}, download}, clock);
        restart_tunnel(tunnel);
        EXPECT_TRUE(status_is({true, false, "lipsa_cloudflared"})) << status().eroare;
    }
}

TEST_F(TunnelClient, ADownloadedClientFromTheRepositoryRuns) {
    // The whole chain: a signed repository on a loopback HTTPS server, the package checked and
    // installed, then started as the tunnel's client.
    test_support::GpgKey key(env.dir / "gpg", "Kroa test repository");
    test_support::HttpsFake https(env.dir.path());
    test_support::FakeRepo::made(test_support::make_deb(env.dir.path(), {{"usr/bin/cloudflared", test_support::read_file(KROA_FAKE_CLOUDFLARED)}}), key)
        .serve(https);
    PackageRepository repo{https.url("/cloudflared"), test_support::FakeRepo::kSuite, key.keyring(), https.ca_file()};
    want(true, "casa", "");
    make([repo](const std::string& target) { return download_tunnel_client(repo, target); });
    restart_tunnel(tunnel);
    FakeClient downloaded(data("cloudflared"));
    pid_t pid = downloaded.wait_run(1);
    ASSERT_NE(pid, 0) << status().eroare;
    EXPECT_EQ(downloaded.record(pid).args.back(), "casa");
    EXPECT_TRUE(status_is({true, false, ""})) << status().eroare;
}

TEST_F(TunnelClient, ClientPlaces) {
    struct Case {
        std::string path;
        std::vector<std::string> fixed;
        std::vector<std::string> places;
    };
    const Case cases[] = {
        {"/a:relative:/b/::/c", {"/usr/local/bin", "/usr/bin"},
         {"/a/cloudflared", "/b/cloudflared", "/c/cloudflared", "/usr/local/bin/cloudflared", "/usr/bin/cloudflared",
          "/data/cloudflared/cloudflared"}},
        {"", {"/usr/bin"}, {"/usr/bin/cloudflared", "/data/cloudflared/cloudflared"}},
        {":::", {}, {"/data/cloudflared/cloudflared"}},
        {"./bin:~/bin:bin", {}, {"/data/cloudflared/cloudflared"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tunnel_client_candidates("/data", c.path, c.fixed), c.places) << c.path;
}

TEST_F(TunnelClient, NamesThatMayBeUsed) {
    const std::pair<std::string, bool> cases[] = {
        {"casa", true},         {"kroa-tara.barsei_2", true}, {std::string(60, 'n'), true},
        {"", false},            {"-casa", false},             {"--config", false},
        {std::string(61, 'n'), false}, {"ca sa", false},     {"casă", false},
        {"a:b", false},         {"a\nb", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(usable_tunnel_name(name), ok) << name;
}

// ---- the supervisor ----

using TunnelSupervisor = TunnelTest;

TEST_F(TunnelSupervisor, ANewRecordIsOff) {
    make();
    EXPECT_EQ(status(), TunnelStatus{});
}

TEST_F(TunnelSupervisor, SettingsThatCannotGiveATunnel) {
    FakeClient::install(bin);
    struct Case {
        const char* name;
        bool on;
        std::string nume;
        std::string token;
        bool account;
        TunnelStatus status;
    };
    const Case cases[] = {
        {"switched off", false, "casa", "", true, {}},
        {"no account", true, "casa", "", false, {false, false, "fara_parola"}},
        {"no account and no name", true, "", "", false, {false, false, "fara_parola"}},
        {"no name and no token", true, "", "", true, {false, false, "fara_nume"}},
        {"a name that reads as an option", true, "--url", "", true, {false, false, "fara_nume"}},
    };
    make();
    for (const Case& c : cases) {
        want(c.on, c.nume, c.token, c.account);
        restart_tunnel(tunnel);
        EXPECT_EQ(status(), c.status) << c.name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(fake.runs().empty());
}

TEST_F(TunnelSupervisor, RestartEndsTheClientAndStartsAgainAtOnce) {
    FakeClient::install(bin);
    fake.script("say t INF Registered tunnel connection\n");
    want(true, "casa", "");
    make();
    restart_tunnel(tunnel);
    pid_t first = fake.wait_run(1);
    ASSERT_NE(first, 0);
    ASSERT_TRUE(status_is({true, true, ""}));

    // New settings: the old client is ended before restart returns, and the new one starts
    // with them without waiting for the pause.
    want(true, "birou", "");
    restart_tunnel(tunnel);
    EXPECT_TRUE(process_gone(first));
    pid_t second = fake.wait_run(2);
    ASSERT_NE(second, 0);
    EXPECT_EQ(fake.record(second).args.back(), "birou");
}

TEST_F(TunnelSupervisor, EndingARunningTunnel) {
    FakeClient::install(bin);
    struct Case {
        const char* name;
        std::function<void()> end;
        TunnelStatus status;
    };
    const Case cases[] = {
        {"stopped", [&] { stop_tunnel(*tunnel); }, {}},
        {"switched off", [&] { want(false, "casa", ""); restart_tunnel(tunnel); }, {}},
        {"last account deleted", [&] { want(true, "casa", "", false); restart_tunnel(tunnel); },
         {false, false, "fara_parola"}},
    };
    make();
    std::size_t runs = 0;
    for (const Case& c : cases) {
        want(true, "casa", "");
        restart_tunnel(tunnel);
        pid_t pid = fake.wait_run(++runs);
        ASSERT_NE(pid, 0) << c.name;
        // The client is ended before the call returns, tunel.pid is gone, and no run follows.
        c.end();
        EXPECT_TRUE(process_gone(pid)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(data("tunel.pid"))) << c.name;
        EXPECT_EQ(status(), c.status) << c.name;
        clock->advance(kTunnelRetryMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(fake.runs().size(), runs) << c.name;
    }
}

TEST_F(TunnelSupervisor, AStopDuringTheDownloadStartsNoClient) {
    // The stop comes while the client is being fetched: the run looks at its flag before it
    // starts anything, so the fetched client never runs.
    held = std::make_shared<HeldDownload>();
    want(true, "casa", "");
    make([h = held](const std::string& target) { return (*h)(target); });
    restart_tunnel(tunnel);
    ASSERT_TRUE(eventually([&] { return held->calls() == 1; }));
    stop_tunnel(*tunnel);
    held->release(ok_status());
    ASSERT_TRUE(eventually([&] { return held->finished() == 1; }));
    // Longer than one look of the run at its client.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string downloaded = data("cloudflared").string() + "/cloudflared";
    ASSERT_TRUE(std::filesystem::exists(downloaded));
    EXPECT_TRUE(FakeClient(data("cloudflared")).runs().empty());
    EXPECT_TRUE(test_support::processes_running(downloaded).empty());
    EXPECT_FALSE(std::filesystem::exists(data("tunel.pid")));
    EXPECT_EQ(status(), TunnelStatus{});
}

TEST_F(TunnelSupervisor, AStopWhileTheClientIsBeingStartedEndsIt) {
    // tunel.log made a FIFO holds the run right after it started its client, until someone
    // reads it: a stop in that moment must still end that client before it returns.
    FakeClient::install(bin);
    std::filesystem::create_directories(env.folder());
    const std::string log = data("tunel.log").string();
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    struct LetTheRunGoOn {
        const std::string& fifo;
        ~LetTheRunGoOn() {
            int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    } release{log};
    want(true, "casa", "");
    make();
    restart_tunnel(tunnel);
    pid_t pid = fake.wait_run(1);
    ASSERT_NE(pid, 0);
    stop_tunnel(*tunnel);
    // Ended and reaped: a zombie would still answer kill(pid, 0).
    EXPECT_TRUE(process_gone(pid));
    EXPECT_FALSE(std::filesystem::exists(data("tunel.pid")));
    EXPECT_EQ(status(), TunnelStatus{});
}

TEST_F(TunnelSupervisor, OnlyOurOwnLeftoverClientIsEnded) {
    FakeClient::install(bin);
    fake.script("");
    struct Case {
        const char* name;
        std::string program;  // started by the test; empty: none
        std::string suffix;   // after the pid in tunel.pid
        std::string text;     // tunel.pid's whole text when no program runs
        bool ended;
    };
    const Case cases[] = {
        {"our client", fake.program(), "\n", "", true},
        {"our client, blanks around", fake.program(), " \t\n", "", true},
        {"another program", "/bin/sleep", "", "", false},
        {"letters", "", "", "12ab", false},
        {"empty", "", "", "", false},
        {"a huge number", "", "", "99999999999999999999", false},
    };
    for (const Case& c : cases) {
        pid_t pid = -1;
        if (!c.program.empty()) {
            const std::size_t runs_before = fake.runs().size();
            Child child;
            ASSERT_EQ(spawn_child(c.program, {"30"}, {}, child), 0) << c.name;
            ::close(child.error_fd);
            pid = child.pid;
            // The fake records itself first: by then its executable is the client's.
            if (c.program == fake.program()) {
                ASSERT_NE(fake.wait_run(runs_before + 1), 0);
            }
        }
        std::filesystem::create_directories(env.folder());
        test_support::write_file(data("tunel.pid"), pid > 0 ? std::to_string(pid) + c.suffix : c.text);
        make();
        EXPECT_FALSE(std::filesystem::exists(data("tunel.pid"))) << c.name;
        if (pid > 0) {
            int st = 0;
            if (c.ended) {
                ASSERT_EQ(::waitpid(pid, &st, 0), pid) << c.name;
                EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << c.name;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                EXPECT_EQ(::waitpid(pid, &st, WNOHANG), 0) << c.name << ": it must still run";
                kill_and_reap(pid);
            }
        }
        EXPECT_EQ(status(), TunnelStatus{}) << c.name;
    }
}

}  // namespace
}  // namespace kroa
