#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/restart.hpp"
#include "updates/unpack.hpp"
#include "updates/update_state.hpp"
#include "updates/updater.hpp"
#include "updates/version.hpp"
#include "base/base64.hpp"
#include "platform/autostart.hpp"
#include "platform/child_process.hpp"
#include "store/settings_changes.hpp"
#include "support/fake_client.hpp"
#include "support/https_fake.hpp"
#include "support/local_time.hpp"
#include "support/minisign_signer.hpp"
#include "support/store_support.hpp"
#include "support/update_package.hpp"

namespace kroa {
namespace {

namespace fs = std::filesystem;
using test_support::MinisignSigner;
using test_support::TarEntry;

// ---- Versions ---------------------------------------------------------------------------

TEST(UpdatesVersion, OrdersAsSemanticVersionsDo) {
    // Each is older than the next; the pre-release chain is semver's own example.
    const char* ascending[] = {"0.4.9",        "0.5.0-rc.1",   "0.5.0",       "0.5.1",  "0.10.0",
                               "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",  "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        std::optional<SemVer> a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(compare_semver(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(compare_semver(*b, *a), 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata does not count.
    EXPECT_EQ(compare_semver(*parse_semver("0.5.0+build.7"), *parse_semver("0.5.0")), 0);
}

TEST(UpdatesVersion, RefusesWhatIsNotASemanticVersion) {
    const std::string refused[] = {"",          "1.0",          "1.0.0.0",     "01.0.0",   "1.0.0-",
                                   "1.0.0-01",  "1.0.0-a..b",   "v1.0.0",      "1.0.0+",   " 1.0.0",
                                   "1.0.0 ",    "1.-1.0",       "1.0.0-\xc3\xa9", std::string("1.0.0-\0", 7),
                                   "18446744073709551616.0.0"};
    for (const std::string& text : refused) EXPECT_FALSE(parse_semver(text)) << text;
}

// ---- minisign -------------------------------------------------------------------------------

// Keys are made once: the signer's keys are what every table below shares.
struct Keys {
    MinisignSigner good;
    MinisignSigner other;
};
Keys& keys() {
    static Keys* k = new Keys();
    return *k;
}

TEST(UpdatesMinisign, AcceptsBothFormsAndEveryWayTheKeyIsWritten) {
    const MinisignSigner& s = keys().good;
    const std::string data = "the package bytes";
    for (const std::string& key_text : {s.public_key_setting(), s.public_key_file(), s.key_line()}) {
        Result<MinisignKey> key = read_minisign_public_key(key_text);
        ASSERT_TRUE(key) << key.error();
        for (bool prehashed : {false, true}) {
            Result<MinisignSignature> sig = read_minisign_signature(s.signature(data, "version:0.6.0", prehashed));
            ASSERT_TRUE(sig) << sig.error();
            EXPECT_EQ(sig->prehashed, prehashed);
            EXPECT_EQ(sig->trusted_comment, "version:0.6.0");
            Status ok = verify_minisign(*key, *sig, data);
            EXPECT_TRUE(ok) << ok.error();
        }
    }
}

TEST(UpdatesMinisign, RefusesWhatTheKeyDidNotSign) {
    const MinisignSigner& s = keys().good;
    const std::string data = "the package bytes";
    MinisignKey key = *read_minisign_public_key(s.public_key_setting());
    // The other key's signature made to carry this key's id: only the check itself can tell.
    auto forged_id = [&](bool prehashed) {
        std::string file = keys().other.signature_file(data, "version:0.6.0", prehashed);
        std::size_t line = file.find('\n') + 1;
        std::size_t end = file.find('\n', line);
        std::string raw = *base64_decode(file.substr(line, end - line));
        raw.replace(2, 8, s.key_id());
        return file.substr(0, line) + base64_encode(raw) + file.substr(end);
    };
    // The trusted comment changed after signing.
    std::string changed_comment = s.signature_file(data, "version:0.6.0");
    changed_comment.replace(changed_comment.find("version:0.6.0"), 13, "version:0.7.0");
    struct Case {
        const char* name;
        std::string signature;
        std::string data;
        const char* error;
    };
    const Case cases[] = {
        {"other bytes", s.signature(data, "version:0.6.0"), data + "!", "actualizare|semnatura nu se potriveste"},
        {"other bytes, prehashed", s.signature(data, "version:0.6.0", true), "x" + data,
         "actualizare|semnatura nu se potriveste"},
        {"other key", keys().other.signature(data, "version:0.6.0"), data,
         "actualizare|semnatura e facuta cu alta cheie"},
        {"other key under this key's id", forged_id(false), data, "actualizare|semnatura nu se potriveste"},
        {"other key under this key's id, prehashed", forged_id(true), data, "actualizare|semnatura nu se potriveste"},
        {"trusted comment changed", changed_comment, data, "actualizare|comentariul semnat nu se potriveste"},
    };
    for (const Case& c : cases) {
        Result<MinisignSignature> sig = read_minisign_signature(c.signature);
        ASSERT_TRUE(sig) << c.name << ": " << sig.error();
        Status st = verify_minisign(key, *sig, c.data);
        ASSERT_FALSE(st) << c.name;
        EXPECT_EQ(st.error(), c.error) << c.name;
    }
}

TEST(UpdatesMinisign, HostileKeysAndSignaturesAreNotRead) {
    const MinisignSigner& s = keys().good;
    const std::string file = s.signature_file("x", "version:0.6.0");
    const std::string key_raw = *base64_decode(s.key_line());
    const std::string good_sig_line = file.substr(file.find('\n') + 1, file.find('\n', file.find('\n') + 1) - file.find('\n') - 1);
    const std::string sig_raw = *base64_decode(good_sig_line);
    auto with_sig_line = [&](const std::string& line) {
        std::string out = file;
        out.replace(out.find(good_sig_line), good_sig_line.size(), line);
        return out;
    };
    const std::string bad_keys[] = {
        "",
        "untrusted comment: x\n",
        base64_encode(key_raw.substr(0, 41)),                                  // one byte short
        base64_encode(key_raw + "x"),                                          // one byte long
        base64_encode("Ex" + key_raw.substr(2)),                               // not Ed25519
        "untrusted comment: x\n" + base64_encode(key_raw.substr(0, 41)) + "\n",
        "untrusted comment: x\n" + s.key_line() + "\n" + s.key_line() + "\n",  // three lines
        "comment: x\n" + s.key_line() + "\n",
        s.key_line().substr(0, 55) + "!",
        std::string(20000, 'A'),
    };
    for (const std::string& k : bad_keys) {
        Result<MinisignKey> key = read_minisign_public_key(k);
        ASSERT_FALSE(key) << k;
        EXPECT_EQ(key.error(), "actualizare|cheia publica nu se poate citi");
    }
    const std::string bad_signatures[] = {
        "",
        file.substr(0, file.size() / 2),                          // truncated text
        base64_encode(file).substr(0, 40),                       // truncated base64
        with_sig_line(base64_encode(sig_raw.substr(0, 73))),     // a byte short
        with_sig_line(base64_encode(sig_raw + "x")),
        with_sig_line(base64_encode("Eq" + sig_raw.substr(2))),  // unknown algorithm
        with_sig_line("not base64 at all"),
        file.substr(0, file.rfind('\n', file.size() - 2) + 1),   // no global signature
        "untrusted comment: a\nb\nc\nd\n",
        std::string("untrusted comment: \0", 20),
        "%%%%",
    };
    for (const std::string& text : bad_signatures) {
        Result<MinisignSignature> sig = read_minisign_signature(text);
        ASSERT_FALSE(sig) << text;
        EXPECT_EQ(sig.error(), "actualizare|semnatura nu se poate citi");
    }
}

TEST(UpdatesMinisign, TrustedCommentMustNameTheVersion) {
    struct Case {
        const char* comment;
        const char* version;
        bool names;
    };
    const Case cases[] = {
        {"timestamp:1700000000\tversion:0.6.0", "0.6.0", true},
        {"version:0.6.0 file:kroa.tar.gz", "0.6.0", true},
        {"version:0.6.0", "0.6.0", true},
        {"version:0.5.9", "0.6.0", false},
        {"version:0.6.0-rc.1", "0.6.0", false},
        {"version:0.6.0", "0.6.0-rc.1", false},
        {"timestamp:1 file:kroa_0.6.0.tar.gz", "0.6.0", false},
        {"xversion:0.6.0", "0.6.0", false},
        {"", "0.6.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trusted_comment_names_version(c.comment, c.version), c.names) << c.comment << " / " << c.version;
}

// ---- Manifest -------------------------------------------------------------------------------

TEST(UpdatesManifest, ReadsTheFieldsAndThisPlatformsEntry) {
    Result<UpdateManifest> m = read_update_manifest(R"({"version":"0.6.0","notes":"Mai repede","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"c2ln"},
                     "linux-x86_64":{"url":"https://x/kroa.tar.gz","signature":"c2ln"}}})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "0.6.0");
    EXPECT_EQ(m->notes, "Mai repede");
    EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(m->platform);
    EXPECT_EQ(m->platform->url, "https://x/kroa.tar.gz");

    Result<UpdateManifest> bare = read_update_manifest(R"({"version":"0.6.0","platforms":{}})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->notes, "");
    EXPECT_FALSE(bare->platform);
}

TEST(UpdatesManifest, RefusesHostileManifests) {
    struct Case {
        std::string body;
        const char* what;
    };
    const Case cases[] = {
        {"", "JSON"},
        {"[]", "JSON"},
        {R"({"version":"0.6.0","platforms":{}} x)", "JSON"},
        {R"({"platforms":{}})", "version"},
        {R"({"version":6,"platforms":{}})", "version"},
        {R"({"version":"1.0.0-\u0000","platforms":{}})", "version"},
        {R"({"version":"1.0.0\n","platforms":{}})", "version"},
        {R"({"version":"0.6.0","version":"9.0.0","platforms":{}})", "version"},
        {R"({"version":"0.6.0","notes":null,"platforms":{}})", "notes"},
        {R"({"version":"0.6.0","pub_date":1,"platforms":{}})", "pub_date"},
        {R"({"version":"0.6.0"})", "platforms"},
        {R"({"version":"0.6.0","platforms":[]})", "platforms"},
        {R"({"version":"0.6.0","platforms":{"linux-x86_64":"x"}})", "linux-x86_64"},
        {R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"http://x/k.tar.gz","signature":"c2ln"}}})",
         "linux-x86_64"},
        {R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"https://x/k.tar.gz"}}})", "linux-x86_64"},
        {R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"https://x/k.tar.gz","signature":""}}})",
         "linux-x86_64"},
        {R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"https://a","signature":"s"},"linux-x86_64":{"url":"https://b","signature":"s"}}})",
         "platforms"},
    };
    for (const Case& c : cases) {
        Result<UpdateManifest> m = read_update_manifest(c.body);
        ASSERT_FALSE(m) << c.body;
        EXPECT_EQ(m.error(), std::string("actualizare|manifest nevalid (") + c.what + ")") << c.body;
    }
}

// ---- Unpacking --------------------------------------------------------------------------------

class UpdatesUnpack : public ::testing::Test {
protected:
    fs::path target() const { return dir / "unpacked"; }
    Status unpack(const std::string& archive, UnpackLimits limits = {}) {
        return unpack_update_package(archive, target().string(), limits);
    }
    test_support::TempDir dir;
};

TEST_F(UpdatesUnpack, AnInstalledCopyComesOutWithItsModesAndLinks) {
    Status s = unpack(test_support::make_tar(test_support::installed_copy("0.6.0")));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(test_support::read_file(target() / "bin/kroa"), "#!/bin/sh\necho kroa 0.6.0\n");
    EXPECT_EQ(test_support::file_mode(target() / "bin/kroa"), 0755u);
    EXPECT_EQ(test_support::read_file(target() / "bin/kroa-program.so"), "program 0.6.0");
    EXPECT_EQ(test_support::read_file(target() / "bin/kroa-window.so"), "window 0.6.0");
    EXPECT_EQ(test_support::file_mode(target() / "share/applications/com.dalvorn.kroa.desktop"), 0644u);
    EXPECT_EQ(fs::read_symlink(target() / "share/kroa-current"), "../bin/kroa");
}

// What `tar -C root -czf pkg.tar.gz .` writes: the root as "./" first, every name after it
// beginning with "./".
TEST_F(UpdatesUnpack, APackageMadeFromItsRootFolderComesOut) {
    std::vector<TarEntry> entries{{"./", "", AE_IFDIR, 0755, "", ""}};
    for (TarEntry e : test_support::installed_copy("0.6.0")) {
        e.path = "./" + e.path;
        entries.push_back(e);
    }
    Status s = unpack(test_support::make_tar(entries));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(test_support::read_file(target() / "bin/kroa"), "#!/bin/sh\necho kroa 0.6.0\n");
    EXPECT_EQ(test_support::file_mode(target() / "bin/kroa"), 0755u);
    EXPECT_EQ(fs::read_symlink(target() / "share/kroa-current"), "../bin/kroa");
}

TEST_F(UpdatesUnpack, RefusesWhatCouldReachOutside) {
    using test_support::make_tar;
    const TarEntry program{"bin/kroa", "#!/bin/sh\n", AE_IFREG, 0755, "", ""};
    const TarEntry program_module{"bin/kroa-program.so", "program", AE_IFREG, 0755, "", ""};
    const TarEntry window_module{"bin/kroa-window.so", "window", AE_IFREG, 0755, "", ""};
    auto with = [&](std::vector<TarEntry> more) {
        more.insert(more.begin(), program);
        return make_tar(more);
    };
    // Bytes that do not compress, so a cut archive is cut inside them.
    auto noise = [](std::size_t n) {
        std::string out(n, '\0');
        uint32_t x = 12345;
        for (char& c : out) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        return out;
    };
    struct Case {
        const char* name;
        std::string archive;
        std::string error;
        UnpackLimits limits{};
    };
    const std::string bad_path = "actualizare|pachet nevalid (cale)";
    const std::string bad_link = "actualizare|pachet nevalid (legatura)";
    const Case cases[] = {
        {"absolute path", with({{"/tmp/kroa-evil", "x", AE_IFREG, 0644, "", ""}}), bad_path},
        {"parent folder", with({{"../evil", "x", AE_IFREG, 0644, "", ""}}), bad_path},
        {"parent folder inside", with({{"bin/../../evil", "x", AE_IFREG, 0644, "", ""}}), bad_path},
        {"control character", with({{"bin/a\nb", "x", AE_IFREG, 0644, "", ""}}), bad_path},
        {"the root as a file", with({{".", "x", AE_IFREG, 0644, "", ""}}), bad_path},
        {"the root as a link", with({{".", "", AE_IFLNK, 0777, "bin", ""}}), bad_path},
        {"parent folder after ./", with({{"./../evil", "x", AE_IFREG, 0644, "", ""}}), bad_path},
        {"absolute after ./", with({{".//tmp/kroa-evil", "x", AE_IFREG, 0644, "", ""}}), bad_path},
        {"absolute link", with({{"lib", "", AE_IFLNK, 0777, "/etc", ""}}), bad_link},
        {"link above the root", with({{"bin/up", "", AE_IFLNK, 0777, "../../x", ""}}), bad_link},
        {"link climbing after a name", with({{"up", "", AE_IFLNK, 0777, "bin/../..", ""}}), bad_link},
        {"writing through a link",
         with({{"lib", "", AE_IFLNK, 0777, "bin", ""}, {"lib/evil", "x", AE_IFREG, 0644, "", ""}}), bad_link},
        {"hard link", with({{"bin/copy", "", AE_IFREG, 0644, "", "bin/kroa"}}), bad_link},
        {"character device", with({{"dev/null", "", AE_IFCHR, 0666, "", ""}}),
         "actualizare|pachet nevalid (tip de fisier)"},
        {"pipe", with({{"fifo", "", AE_IFIFO, 0644, "", ""}}), "actualizare|pachet nevalid (tip de fisier)"},
        {"name given twice", with({program}), "actualizare|pachet nevalid (nume dublat)"},
        {"link, then a file of its name",
         with({{"a", "", AE_IFLNK, 0777, "bin", ""}, {"a", "x", AE_IFREG, 0644, "", ""}}),
         "actualizare|pachet nevalid (nume dublat)"},
        {"over the size cap", with({{"big", std::string(5000, 'x'), AE_IFREG, 0644, "", ""}}),
         "actualizare|pachet prea mare", UnpackLimits{4096, 100}},
        {"over the entry cap", with({{"a", "", AE_IFDIR, 0755, "", ""}, {"b", "", AE_IFDIR, 0755, "", ""}}),
         "actualizare|pachet prea mare", UnpackLimits{4096, 2}},
        {"plain tar", make_tar({program}, false), "actualizare|pachet nevalid (arhiva)"},
        {"not an archive", std::string(3000, 'z'), "actualizare|pachet nevalid (arhiva)"},
        {"truncated", with({{"big", noise(100000), AE_IFREG, 0644, "", ""}}).substr(0, 30000),
         "actualizare|pachet nevalid (arhiva)"},
        {"no program", make_tar({{"share/x", "x", AE_IFREG, 0644, "", ""}}),
         "actualizare|pachet nevalid (bin/kroa lipseste)"},
        {"program not executable", make_tar({{"bin/kroa", "x", AE_IFREG, 0644, "", ""}}),
         "actualizare|pachet nevalid (bin/kroa lipseste)"},
        {"no program module", make_tar({program, window_module}),
         "actualizare|pachet nevalid (bin/kroa-program.so lipseste)"},
        {"program module a link", with({{"bin/kroa-program.so", "", AE_IFLNK, 0777, "kroa", ""}, window_module}),
         "actualizare|pachet nevalid (bin/kroa-program.so lipseste)"},
        {"no window module", make_tar({program, program_module}),
         "actualizare|pachet nevalid (bin/kroa-window.so lipseste)"},
        {"window module a link", with({program_module, {"bin/kroa-window.so", "", AE_IFLNK, 0777, "kroa", ""}}),
         "actualizare|pachet nevalid (bin/kroa-window.so lipseste)"},
        {"window module a folder", with({program_module, {"bin/kroa-window.so/", "", AE_IFDIR, 0755, "", ""}}),
         "actualizare|pachet nevalid (bin/kroa-window.so lipseste)"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove_all(target(), ec);
        Status s = unpack(c.archive, c.limits);
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(s.error(), c.error) << c.name;
    }
    // Nothing was ever written outside the folder.
    EXPECT_FALSE(fs::exists(dir / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/kroa-evil"));
}

// ---- The updater against a loopback update server --------------------------------------------

class FakeRestarter final : public Restarter {
public:
    // The new program "answers" unless `answer` is an error; then commit decides.
    Status restart(const std::string& program, const std::function<Status()>& commit) override {
        std::lock_guard<std::mutex> l(mu);
        programs.push_back(program);
        if (on_trial) on_trial();
        if (!answer) return answer;
        return commit();
    }
    std::mutex mu;
    std::vector<std::string> programs;
    std::function<void()> on_trial;  // while the new program has not answered yet
    Status answer = ok_status();
};

class UpdatesUpdater : public ::testing::Test {
protected:
    UpdatesUpdater() {
        fs::create_directories(versions() / "0.5.0" / "bin");
        test_support::write_file(running(), "#!/bin/sh\n");
        ::chmod(running().c_str(), 0755);
    }

    fs::path versions() const { return env.folder() / "versiuni"; }
    fs::path running() const { return versions() / "0.5.0" / "bin" / "kroa"; }
    fs::path link() const { return env.dir / "home" / ".local" / "bin" / "kroa"; }
    fs::path autostart_entry() const { return env.dir / "config" / "autostart" / "com.dalvorn.kroa.desktop"; }

    UpdaterParts parts() {
        UpdaterParts p;
        p.settings = UpdateSettings{https.url("/latest.json"), keys().good.public_key_setting(), https.ca_file()};
        p.layout = InstallLayout{versions().string(), link().string(), running().string(), autostart_entry().string()};
        p.restarter = restarter;
        p.running_version = "0.5.0";
        p.clock = std::shared_ptr<Clock>(&env.clock, [](Clock*) {});
        return p;
    }

    std::shared_ptr<UpdateState> state(UpdaterParts p) {
        return std::make_shared<UpdateState>(
            store, [this] { ++before_install_runs; },
            [p = std::move(p)]() { return build_updater(p); }, std::shared_ptr<Clock>(&env.clock, [](Clock*) {}));
    }
    std::shared_ptr<UpdateState> state() { return state(parts()); }

    // Serves a manifest of `version` whose package is `package`, signed as `signature`.
    void serve(const std::string& version, const std::string& package, const std::string& signature,
               const std::string& notes = "Note noi") {
        https.set("/kroa.tar.gz", {200, package, ""});
        https.set("/latest.json", {200,
                                   R"({"version":")" + version + R"(","notes":")" + notes +
                                       R"(","pub_date":"2026-12-01T10:00:00Z","platforms":{"linux-x86_64":{"url":")" +
                                       https.url("/kroa.tar.gz") + R"(","signature":")" + signature + R"("}}})",
                                   ""});
    }
    void serve_good(const std::string& version, bool prehashed = false) {
        std::string pkg = test_support::make_tar(test_support::installed_copy(version));
        serve(version, pkg, keys().good.signature(pkg, "timestamp:1700000000\tversion:" + version, prehashed));
    }

    std::vector<std::string> version_folders() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(versions())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    int package_downloads() const {
        int n = 0;
        for (const std::string& r : https.requests()) n += r == "GET /kroa.tar.gz";
        return n;
    }

    test_support::StoreEnv env;
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", (env.dir / "config").string()};
    StoreHandle store = env.load();
    test_support::HttpsFake https{env.dir.path()};
    std::shared_ptr<FakeRestarter> restarter = std::make_shared<FakeRestarter>();
    std::atomic<int> before_install_runs{0};
};

TEST_F(UpdatesUpdater, NothingNewerEmptiesTheAnnouncedVersion) {
    auto u = state();
    struct Case {
        const char* name;
        std::function<void()> serve;
    };
    const Case cases[] = {
        {"204", [&] { https.set("/latest.json", {204, "", ""}); }},
        {"same version", [&] { serve_good("0.5.0"); }},
        {"older version", [&] { serve_good("0.4.9"); }},
        {"pre-release of the running version", [&] { serve_good("0.5.0-rc.2"); }},
    };
    for (const Case& c : cases) {
        *u->stare.lock() = Stare{"0.6.0", "vechi", 5, false, "x"};
        c.serve();
        env.clock.advance(1000);
        Stare s = check_for_update(*u);
        EXPECT_EQ(s, (Stare{"", "", env.clock.now_ms(), false, ""})) << c.name;
    }
}

TEST_F(UpdatesUpdater, ANewerVersionIsAnnouncedWithItsNotes) {
    serve_good("0.6.0-beta.1");
    auto u = state();
    Stare s = check_for_update(*u);
    EXPECT_EQ(s, (Stare{"0.6.0-beta.1", "Note noi", env.clock.now_ms(), false, ""}));
    EXPECT_EQ(https.requests(), std::vector<std::string>{"GET /latest.json"});
    EXPECT_EQ(https.user_agents(), std::vector<std::string>{"kroa-updater/0.5.0"});
}

TEST_F(UpdatesUpdater, AFailedCheckKeepsTheAnnouncedVersion) {
    auto u = state();
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string error;
    };
    const Case cases[] = {
        {"server error", [&] { https.set("/latest.json", {500, "", ""}); },
         "actualizare|500 Internal Server Error"},
        {"not a manifest", [&] { https.set("/latest.json", {200, "<html>", ""}); },
         "actualizare|manifest nevalid (JSON)"},
        {"no entry for Linux",
         [&] { https.set("/latest.json", {200, R"({"version":"0.7.0","platforms":{"windows-x86_64":{}}})", ""}); },
         "actualizare|versiunea 0.7.0 nu are pachet pentru linux-x86_64"},
    };
    for (const Case& c : cases) {
        *u->stare.lock() = Stare{"0.6.0", "vechi", 5, false, ""};
        c.serve();
        env.clock.advance(1000);
        EXPECT_EQ(check_for_update(*u), (Stare{"0.6.0", "vechi", env.clock.now_ms(), false, c.error})) << c.name;
    }
}

TEST_F(UpdatesUpdater, WithoutSettingsTheCheckSaysSo) {
    UpdaterParts p = parts();
    p.settings = UpdateSettings{};
    auto u = state(p);
    // A state the page shows ("this build has no automatic updates"), not a failed update.
    EXPECT_EQ(check_for_update(*u), (Stare{"", "", env.clock.now_ms(), false, "neconfigurat"}));
    Status s = install_update(*u);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "neconfigurat");
    EXPECT_EQ(*u->stare.lock(), (Stare{"", "", env.clock.now_ms(), false, "neconfigurat"}));
}

TEST_F(UpdatesUpdater, AGoodPackageIsInstalledTheLinkSwitchedAndTheRestartAsked) {
    // Start with the system is on, through the old program's path.
    ASSERT_TRUE(XdgAutostart(autostart_entry().string(), running().string()).set_enabled(true));
    // A link to the running copy, as the first install by hand left it.
    fs::create_directories(link().parent_path());
    fs::create_symlink(running(), link());
    serve_good("0.6.0", /*prehashed=*/true);
    auto u = state();
    *u->stare.lock() = Stare{"0.6.0", "Note noi", 7, false, "vechi"};

    Status s = install_update(*u);
    ASSERT_TRUE(s) << s.error();
    const fs::path program = versions() / "0.6.0" / "bin" / "kroa";
    EXPECT_EQ(version_folders(), (std::vector<std::string>{"0.5.0", "0.6.0"}));
    EXPECT_EQ(test_support::read_file(program), "#!/bin/sh\necho kroa 0.6.0\n");
    EXPECT_EQ(fs::read_symlink(link()), program);
    EXPECT_EQ(test_support::read_file(autostart_entry()),
              XdgAutostart(autostart_entry().string(), link().string()).entry_text());
    // Started from its own folder; the link moved once it answered.
    EXPECT_EQ(restarter->programs, std::vector<std::string>{program.string()});
    EXPECT_TRUE(u->handed_over);
    EXPECT_EQ(before_install_runs, 1);
    // The program is quitting for the new one: the flag stays up; the check's fields are kept.
    EXPECT_EQ(*u->stare.lock(), (Stare{"0.6.0", "Note noi", 7, true, ""}));
    // Nothing else is left in the link's folder.
    std::vector<std::string> in_bin;
    for (auto& e : fs::directory_iterator(link().parent_path())) in_bin.push_back(e.path().filename());
    EXPECT_EQ(in_bin, std::vector<std::string>{"kroa"});
}

// Until the new version has answered, the old one is what the link and start with the
// system launch: an end of the old program at any moment leaves a version that answered.
TEST_F(UpdatesUpdater, TheLinkAndStartWithTheSystemMoveOnlyOnceTheNewVersionAnswered) {
    ASSERT_TRUE(XdgAutostart(autostart_entry().string(), running().string()).set_enabled(true));
    const std::string entry_before = test_support::read_file(autostart_entry());
    fs::create_directories(link().parent_path());
    fs::create_symlink(running(), link());
    serve_good("0.6.0");
    std::vector<std::string> seen;
    restarter->on_trial = [&] {
        seen = {fs::read_symlink(link()).string(), test_support::read_file(autostart_entry())};
    };
    auto u = state();
    ASSERT_TRUE(install_update(*u));
    EXPECT_EQ(seen, (std::vector<std::string>{running().string(), entry_before}));
    // Once it answered, both name the new version.
    EXPECT_EQ(fs::read_symlink(link()), versions() / "0.6.0" / "bin" / "kroa");
    EXPECT_EQ(test_support::read_file(autostart_entry()),
              XdgAutostart(autostart_entry().string(), link().string()).entry_text());
}

TEST_F(UpdatesUpdater, AnAutostartSwitchedOffStaysOff) {
    serve_good("0.6.0");
    auto u = state();
    ASSERT_TRUE(install_update(*u));
    EXPECT_FALSE(fs::exists(autostart_entry()));
    EXPECT_EQ(fs::read_symlink(link()), versions() / "0.6.0" / "bin" / "kroa");
}

TEST_F(UpdatesUpdater, RefusedPackagesLeaveNothingAndStopNothing) {
    const std::string pkg = test_support::make_tar(test_support::installed_copy("0.6.0"));
    const std::string good_sig = keys().good.signature(pkg, "version:0.6.0");
    std::string changed = pkg;
    changed[changed.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        std::string package;
        std::string signature;
        std::string error;
    };
    const Case cases[] = {
        {"bytes changed", changed, good_sig, "actualizare|semnatura nu se potriveste"},
        {"another key", pkg, keys().other.signature(pkg, "version:0.6.0"), "actualizare|semnatura e facuta cu alta cheie"},
        {"signed for another version", pkg, keys().good.signature(pkg, "version:0.5.1"),
         "actualizare|semnatura e pentru alta versiune"},
        {"no version in the comment", pkg, keys().good.signature(pkg, "timestamp:1700000000"),
         "actualizare|semnatura e pentru alta versiune"},
        {"signature unreadable", pkg, "bm90IGEgc2lnbmF0dXJl", "actualizare|semnatura nu se poate citi"},
    };
    auto u = state();
    for (const Case& c : cases) {
        serve("0.6.0", c.package, c.signature);
        *u->stare.lock() = Stare{"0.6.0", "n", 7, false, ""};
        Status s = install_update(*u);
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(s.error(), c.error) << c.name;
        EXPECT_EQ(*u->stare.lock(), (Stare{"0.6.0", "n", 7, false, c.error})) << c.name;
    }
    EXPECT_EQ(package_downloads(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(version_folders(), std::vector<std::string>{"0.5.0"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
    EXPECT_EQ(before_install_runs, 0);
    EXPECT_TRUE(restarter->programs.empty());
}

TEST_F(UpdatesUpdater, AnUnpackingFailureHasStoppedTheClipAndTunnelButSwitchesNothing) {
    const std::string pkg = test_support::make_tar({{"bin/kroa", "x", AE_IFREG, 0755, "", ""},
                                                    {"../escape", "x", AE_IFREG, 0644, "", ""}});
    serve("0.6.0", pkg, keys().good.signature(pkg, "version:0.6.0"));
    auto u = state();
    Status s = install_update(*u);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "actualizare|pachet nevalid (cale)");
    EXPECT_EQ(before_install_runs, 1);
    EXPECT_EQ(version_folders(), std::vector<std::string>{"0.5.0"});  // no staging folder left
    EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
    EXPECT_FALSE(u->stare.lock()->instaleaza);
}

TEST_F(UpdatesUpdater, ACopyOutsideTheVersionFoldersChecksButDoesNotInstall) {
    serve_good("0.6.0");
    UpdaterParts p = parts();
    p.layout.running_program = (env.dir / "build" / "kroa").string();
    fs::create_directories(env.dir / "build");
    test_support::write_file(p.layout.running_program, "x");
    auto u = state(p);
    EXPECT_EQ(check_for_update(*u).noua, "0.6.0");
    Status s = install_update(*u);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), kNotInstalledText);
    EXPECT_EQ(package_downloads(), 0);
    EXPECT_EQ(before_install_runs, 0);
}

TEST_F(UpdatesUpdater, InstallWhenNothingIsNewerAnswersUpToDateAndKeepsTheCheck) {
    https.set("/latest.json", {204, "", ""});
    auto u = state();
    *u->stare.lock() = Stare{"0.6.0", "retrasa", 42, false, ""};
    Status s = install_update(*u);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "la_zi");
    EXPECT_EQ(*u->stare.lock(), (Stare{"0.6.0", "retrasa", 42, false, "la_zi"}));
}

// A new version that does not start: everything the install changed is put back, and its
// folder is kept aside (one per version) for a look at what went wrong.
TEST_F(UpdatesUpdater, ANewVersionThatDoesNotStartIsTakenBackAndKeptAside) {
    restarter->answer = err("actualizare|noua versiune s-a oprit la pornire (cod 101)");
    const std::string error =
        "actualizare|versiunea 0.6.0 nu a pornit (noua versiune s-a oprit la pornire (cod 101)); merge mai "
        "departe versiunea 0.5.0, iar cea noua e pastrata in " +
        (versions() / "0.6.0.esuat-").string();
    struct Case {
        const char* name;
        bool link_before, autostart_before;
    };
    const Case cases[] = {{"link and start with the system", true, true}, {"neither", false, false}};
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove(link(), ec);
        fs::remove(autostart_entry(), ec);
        if (c.link_before) {
            fs::create_directories(link().parent_path());
            fs::create_symlink(running(), link());
        }
        const std::string entry_before = "[Desktop Entry]\nExec=" + running().string() + " --ascuns\n# as it was\n";
        if (c.autostart_before) {
            fs::create_directories(autostart_entry().parent_path());
            test_support::write_file(autostart_entry(), entry_before);
        }
        serve_good("0.6.0");
        auto u = state();
        env.clock.advance(1000);
        Status s = install_update(*u);
        ASSERT_FALSE(s) << c.name;
        EXPECT_EQ(s.error(), error + std::to_string(env.clock.now_ms())) << c.name;
        EXPECT_EQ(u->stare.lock()->eroare, s.error()) << c.name;
        EXPECT_FALSE(u->stare.lock()->instaleaza) << c.name;
        EXPECT_EQ(restarter->programs.back(), (versions() / "0.6.0" / "bin" / "kroa").string()) << c.name;
        EXPECT_FALSE(u->handed_over) << c.name;
        if (c.link_before) {
            EXPECT_EQ(fs::read_symlink(link()), running()) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(link()))) << c.name;
        }
        if (c.autostart_before) {
            EXPECT_EQ(test_support::read_file(autostart_entry()), entry_before) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(autostart_entry())) << c.name;
        }
        // The failed folder of the earlier case went: one per version.
        EXPECT_EQ(version_folders(),
                  (std::vector<std::string>{"0.5.0", "0.6.0.esuat-" + std::to_string(env.clock.now_ms())}))
            << c.name;
        EXPECT_EQ(test_support::read_file(versions() / ("0.6.0.esuat-" + std::to_string(env.clock.now_ms())) /
                                          "bin" / "kroa"),
                  "#!/bin/sh\necho kroa 0.6.0\n");
    }
}

// ---- The restart ------------------------------------------------------------------------------

TEST(UpdatesRestart, TheNewProgramRunsInTheModeOfThisOne) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(restart_mode_args({"/x/kroa", "--headless"}), Args{"--headless"});
    EXPECT_EQ(restart_mode_args({"/x/kroa", "--ascuns", "--headless"}), Args{"--headless"});
    EXPECT_EQ(restart_mode_args({"/x/kroa"}), Args{"--ascuns"});
    EXPECT_EQ(restart_mode_args({"/x/kroa", "--ascuns"}), Args{"--ascuns"});
    EXPECT_EQ(restart_mode_args({"/x/kroa", "--headless=1", "a.kroakit"}), Args{"--ascuns"});
}

// The process has ended (a zombie nobody reaps counts as ended).
bool has_ended(const std::string& pid_text) {
    std::string stat = test_support::read_file("/proc/" + pid_text + "/stat");
    if (stat.empty()) return true;
    return stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

// New programs as shell scripts: the restart's hooks are fakes that log, and the new one
// "answers" once it has written the file `answered`.
TEST(UpdatesRestart, CountsOnlyAnAnswerAndTakesEverythingBackOtherwise) {
    test_support::TempDir dir;
    const std::string d = dir.path().string();
    auto script = [&](const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        test_support::write_file(p, "#!/bin/sh\necho $$ > '" + d + "/pid'\necho \"$*\" > '" + d + "/args'\n" + body);
        ::chmod(p.c_str(), 0755);
        return p.string();
    };
    const std::string answers = "touch '" + d + "/answered'\nexec sleep 30\n";
    const std::string answers_headless_only = "[ \"$1\" = --headless ] || exit 101\n" + answers;
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> mode;
        std::string error;  // empty: the new one answered
        Status commit = ok_status();
    };
    const Case cases[] = {
        {"answers", script("answers.sh", answers), {"--ascuns"}, ""},
        {"answers, but cannot become the one that starts", script("uncommitted.sh", answers), {"--headless"},
         "actualizare|noua versiune a raspuns, dar nu a putut deveni cea care porneste: No space left on device (os "
         "error 28)",
         err("No space left on device (os error 28)")},
        {"headless, where a window cannot open", script("headless.sh", answers_headless_only), {"--headless"}, ""},
        {"hidden window without a display", script("display.sh", answers_headless_only), {"--ascuns"},
         "actualizare|noua versiune s-a oprit la pornire (cod 101)"},
        // Its last line on the standard error says why, cut to a readable length.
        {"says why on its standard error",
         script("says.sh", "echo 'starting' >&2\necho 'Kroa nu a putut porni: cannot open the display (none)' >&2\n"
                           "printf '\\n\\n' >&2\nexit 101\n"),
         {"--ascuns"},
         "actualizare|noua versiune s-a oprit la pornire (cod 101), ultimul mesaj: \"Kroa nu a putut porni: cannot "
         "open the display (none)\""},
        {"a long last line",
         script("long.sh", "head -c 5000 /dev/zero | tr '\\0' 'a' >&2\nexit 1\n"), {"--headless"},
         "actualizare|noua versiune s-a oprit la pornire (cod 1), ultimul mesaj: \"" + std::string(200, 'a') + "...\""},
        {"exits at once", script("exits.sh", "exit 3\n"), {"--headless"},
         "actualizare|noua versiune s-a oprit la pornire (cod 3)"},
        {"hangs, with a child", script("hangs.sh", "sleep 30 &\necho $! > '" + d + "/child'\nwait\n"), {"--headless"},
         "actualizare|noua versiune nu a raspuns in 1 s"},
        {"not there", (dir / "absent").string(), {"--headless"}, "actualizare|noua versiune nu porneste: "},
    };
    for (const Case& c : cases) {
        for (const char* f : {"pid", "args", "answered", "child"}) fs::remove(dir / f);
        std::vector<std::string> log;
        RestartHooks hooks;
        hooks.release = [&] { log.push_back("release"); };
        hooks.take_back = [&] { log.push_back("take_back"); };
        hooks.new_one_answers = [&](int64_t) { return fs::exists(dir / "answered"); };
        ProcessRestarter restarter(hooks, c.mode, 1'500);
        Status s = restarter.restart(c.program, [&] {
            log.push_back("commit");
            return c.commit;
        });
        const std::string pid = test_support::read_file(dir / "pid");
        if (c.error.empty()) {
            ASSERT_TRUE(s) << c.name << ": " << s.error();
            EXPECT_EQ(log, (std::vector<std::string>{"release", "commit"})) << c.name;
            EXPECT_FALSE(has_ended(pid.substr(0, pid.size() - 1))) << c.name;
            ::kill(std::stoi(pid), SIGKILL);
        } else {
            ASSERT_FALSE(s) << c.name;
            EXPECT_EQ(s.error().substr(0, c.error.size()), c.error) << c.name;
            if (c.error.back() == '"') {
                EXPECT_EQ(s.error(), c.error) << c.name;
            }
            const bool answered = fs::exists(dir / "answered");
            EXPECT_EQ(log, answered ? (std::vector<std::string>{"release", "commit", "take_back"})
                                    : (std::vector<std::string>{"release", "take_back"}))
                << c.name;
            // Nothing of the new program is left running.
            if (!pid.empty()) {
                EXPECT_TRUE(has_ended(pid.substr(0, pid.size() - 1))) << c.name;
            }
            const std::string child = test_support::read_file(dir / "child");
            if (!child.empty()) {
                EXPECT_TRUE(test_support::eventually([&] { return has_ended(child.substr(0, child.size() - 1)); }))
                    << c.name;
            }
        }
        if (!pid.empty()) {
            EXPECT_EQ(test_support::read_file(dir / "args"), c.mode[0] + "\n") << c.name;
        }
    }
}

// The pid a script wrote into `file`, once it has.
pid_t written_pid(const fs::path& file) {
    std::string text;
    EXPECT_TRUE(test_support::eventually([&] {
        text = test_support::read_file(file);
        return !text.empty() && text.back() == '\n';
    })) << file;
    return text.empty() ? -1 : std::stoi(text);
}

// The program quitting while the new one has not answered (log-out, shutdown): the new one
// and what it started are ended, nothing is taken back or committed, and no later restart
// starts anything.
TEST(UpdatesRestart, QuittingEndsATrialAndCommitsNothing) {
    test_support::TempDir dir;
    const fs::path hangs = dir / "hangs.sh";
    test_support::write_file(hangs, "#!/bin/sh\nsleep 30 &\necho $! > '" + (dir / "child").string() + "'\necho $$ > '" +
                                        (dir / "pid").string() + "'\nwait\n");
    ::chmod(hangs.c_str(), 0755);
    std::vector<std::string> log;
    std::mutex mu;
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> l(mu);
        log.push_back(what);
    };
    RestartHooks hooks;
    hooks.release = [&] { note("release"); };
    hooks.take_back = [&] { note("take_back"); };
    hooks.new_one_answers = [](int64_t) { return false; };
    ProcessRestarter restarter(hooks, {"--headless"}, 60'000);
    auto commit = [&] {
        note("commit");
        return ok_status();
    };
    Status s = ok_status();
    std::thread install([&] { s = restarter.restart(hangs.string(), commit); });
    const pid_t pid = written_pid(dir / "pid");
    const pid_t child = written_pid(dir / "child");
    restarter.abandon();
    install.join();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "actualizare|Kroa se inchide");
    EXPECT_TRUE(has_ended(std::to_string(pid)));
    EXPECT_TRUE(test_support::eventually([&] { return has_ended(std::to_string(child)); }));
    Status later = restarter.restart(hangs.string(), commit);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error(), "actualizare|Kroa se inchide");
    EXPECT_EQ(log, std::vector<std::string>{"release"});
}

// A starter killed outright cannot end its trial: the system does, when the starting thread
// is gone. Here the thread ends while the program still runs.
TEST(UpdatesRestart, ATrialEndsWithTheThreadThatStartedIt) {
    pid_t pid = -1;
    int started = -1;
    std::thread starter([&] { started = spawn_on_trial("/bin/sleep", {"30"}, current_environment({}), -1, pid); });
    starter.join();
    ASSERT_EQ(started, 0);
    EXPECT_TRUE(test_support::eventually([&] { return has_ended(std::to_string(pid)); }));
    kill_and_reap(pid);
}

// ---- One install at a time; the background task ------------------------------------------------

// An updater whose steps the test scripts: the download can be held until released.
struct Script {
    std::mutex mu;
    std::condition_variable cv;
    bool hold_download = false;
    bool downloading = false;
    int checks = 0, downloads = 0, installs = 0;
    std::optional<UpdateOffer> offer = UpdateOffer{"0.6.0", "n", {"https://x/k.tar.gz", "s"}};
    Status install_answer = err("actualizare|repornire refuzata");
    std::vector<int64_t> install_times;
};

class ScriptedUpdater final : public Updater {
public:
    ScriptedUpdater(Script& s, Clock& c) : s_(s), c_(c) {}
    Result<std::optional<UpdateOffer>> check() override {
        std::lock_guard<std::mutex> l(s_.mu);
        ++s_.checks;
        return s_.offer;
    }
    Status can_install() override { return ok_status(); }
    Result<std::string> download(const UpdateOffer&) override {
        std::unique_lock<std::mutex> l(s_.mu);
        ++s_.downloads;
        s_.downloading = true;
        s_.cv.notify_all();
        s_.cv.wait(l, [&] { return !s_.hold_download; });
        return std::string("pkg");
    }
    Status install(const UpdateOffer&, const std::string&) override {
        std::lock_guard<std::mutex> l(s_.mu);
        ++s_.installs;
        s_.install_times.push_back(c_.now_ms());
        return s_.install_answer;
    }

private:
    Script& s_;
    Clock& c_;
};

class UpdatesTask : public ::testing::Test {
protected:
    std::shared_ptr<UpdateState> state() {
        return std::make_shared<UpdateState>(
            store, [] {},
            [this]() -> Result<std::unique_ptr<Updater>> { return std::unique_ptr<Updater>(std::make_unique<ScriptedUpdater>(script, env.clock)); },
            std::shared_ptr<Clock>(&env.clock, [](Clock*) {}));
    }
    test_support::StoreEnv env;
    test_support::ScopedEnv tz{"TZ", "Europe/Bucharest"};
    StoreHandle store = env.load();
    Script script;
};

TEST_F(UpdatesTask, TwoInstallsAtOnceDownloadOnce) {
    auto u = state();
    script.hold_download = true;
    std::thread first([&] { (void)install_update(*u); });
    {
        std::unique_lock<std::mutex> l(script.mu);
        ASSERT_TRUE(script.cv.wait_for(l, std::chrono::seconds(30), [&] { return script.downloading; }));
    }
    const Stare during = *u->stare.lock();
    EXPECT_TRUE(during.instaleaza);
    // The second one ends at once with success and changes nothing.
    Status second = install_update(*u);
    EXPECT_TRUE(second);
    EXPECT_EQ(*u->stare.lock(), during);
    {
        std::lock_guard<std::mutex> l(script.mu);
        script.hold_download = false;
    }
    script.cv.notify_all();
    first.join();
    EXPECT_EQ(script.downloads, 1);
    EXPECT_EQ(script.installs, 1);
    EXPECT_EQ(*u->stare.lock(), (Stare{"", "", 0, false, "actualizare|repornire refuzata"}));
}

TEST(UpdatesTaskHours, OnlyTwoToFour) {
    for (int h = 0; h < 24; ++h) EXPECT_EQ(in_install_hours(h), h >= 2 && h <= 4) << h;
}

// Runs the task on the fake clock: every wait moves the clock on, and the task ends after
// `waits` waits. Returns the waits' lengths.
std::vector<int64_t> run_task(UpdateState& u, test_support::FakeClock& clock, int waits) {
    std::vector<int64_t> slept;
    update_loop(u, [&](int64_t ms) {
        slept.push_back(ms);
        if (static_cast<int>(slept.size()) > waits) return true;
        clock.advance(ms);
        return false;
    });
    return slept;
}

TEST_F(UpdatesTask, ChecksAfterTwoMinutesThenEverySixHoursAndInstallsOnlyAtNight) {
    // 00:58 local: the first check comes at 01:00, then a round every ten minutes.
    env.clock.set_wall(test_support::local_ms(2026, 3, 10, 0, 58, 0));
    auto u = state();
    std::vector<int64_t> slept = run_task(*u, env.clock, 1 + 36 + 36);
    ASSERT_EQ(slept.size(), 1u + 36 + 36 + 1);
    EXPECT_EQ(slept[0], 120'000);
    for (std::size_t i = 1; i < slept.size(); ++i) EXPECT_EQ(slept[i], 600'000) << i;
    // The task's checks at 01:00, 07:00 and 13:00; each install makes one of its own.
    EXPECT_EQ(script.checks, 3 + 18);
    // Rounds at 01:00, 01:10, ... 06:50, then 07:00 ...: the ones from 02:00 to 04:50 install.
    ASSERT_EQ(script.install_times.size(), 18u);
    EXPECT_EQ(script.install_times.front(), test_support::local_ms(2026, 3, 10, 2, 0, 0));
    EXPECT_EQ(script.install_times.back(), test_support::local_ms(2026, 3, 10, 4, 50, 0));
    for (int64_t t : script.install_times) {
        const int hour = env.clock.local(t).tm_hour;
        EXPECT_TRUE(hour >= 2 && hour <= 4) << hour;
    }
    EXPECT_EQ(u->stare.lock()->noua, "0.6.0");
}

TEST_F(UpdatesTask, TheNightWindowsEdges) {
    struct Case {
        int h, m, s;
        bool installs;
    };
    // The first round comes right after the check, 120 s after the start.
    const Case cases[] = {{1, 57, 59, false}, {1, 58, 0, true}, {4, 57, 59, true}, {4, 58, 0, false}};
    for (const Case& c : cases) {
        script.checks = script.downloads = script.installs = 0;
        script.install_times.clear();
        env.clock.set_wall(test_support::local_ms(2026, 6, 1, c.h, c.m, c.s));
        auto u = state();
        run_task(*u, env.clock, 1);  // the check and the first round
        EXPECT_EQ(script.installs, c.installs ? 1 : 0) << c.h << ":" << c.m << ":" << c.s;
    }
}

TEST_F(UpdatesTask, NoInstallWhenSwitchedOffOrNothingAnnounced) {
    env.clock.set_wall(test_support::local_ms(2026, 6, 1, 2, 30, 0));
    ASSERT_TRUE(set_auto_update(*store, false));
    auto u = state();
    run_task(*u, env.clock, 10);
    EXPECT_EQ(script.installs, 0);
    EXPECT_EQ(script.checks, 1);

    ASSERT_TRUE(set_auto_update(*store, true));
    script.offer.reset();  // nothing newer: the check empties noua, so no round installs
    auto v = state();
    run_task(*v, env.clock, 10);
    EXPECT_EQ(script.installs, 0);
    EXPECT_EQ(script.downloads, 0);
}

TEST_F(UpdatesTask, ARoundDuringAnInstallFromThePageChangesNothing) {
    env.clock.set_wall(test_support::local_ms(2026, 6, 1, 3, 0, 0));
    auto u = state();
    script.hold_download = true;
    std::thread page([&] { (void)install_update(*u); });
    {
        std::unique_lock<std::mutex> l(script.mu);
        ASSERT_TRUE(script.cv.wait_for(l, std::chrono::seconds(30), [&] { return script.downloading; }));
    }
    run_task(*u, env.clock, 3);
    {
        std::lock_guard<std::mutex> l(script.mu);
        EXPECT_EQ(script.downloads, 1);
        script.hold_download = false;
    }
    script.cv.notify_all();
    page.join();
    EXPECT_EQ(script.installs, 1);
}

}  // namespace
}  // namespace kroa
