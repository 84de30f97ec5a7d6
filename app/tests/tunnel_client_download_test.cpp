#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tunnel_client_download/download.hpp"
#include "support/signed_repo.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::FakeRepo;
using test_support::GpgKey;

// Keys and packages are made once: gpg and dpkg-deb are slow under the sanitizers.
struct Materials {
    test_support::TempDir dir;
    std::string client = test_support::read_file(KROA_FAKE_CLOUDFLARED);
    GpgKey good{dir / "gpg-good", "Kroa test repository"};
    GpgKey other{dir / "gpg-other", "Somebody else"};
    std::string good_deb = test_support::make_deb(dir.path(), {{"usr/bin/cloudflared", client}});
    std::string script_deb = test_support::make_deb(dir.path(), {{"usr/bin/cloudflared", "#!/bin/sh\nexit 0\n" + std::string(2'000'000, '#')}});
    std::string no_client_deb = test_support::make_deb(dir.path(), {{"usr/bin/cloudflared-other", client}});
};

class TunnelClientDownloadDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { materials_ = new Materials(); }
    static void TearDownTestSuite() {
        delete materials_;
        materials_ = nullptr;
    }
    static Materials& m() { return *materials_; }

    PackageRepository repo() const {
        return PackageRepository{https.url("/cloudflared"), FakeRepo::kSuite, m().good.keyring(), https.ca_file()};
    }
    std::filesystem::path folder() const { return dir / "data" / "cloudflared"; }
    std::string target() const { return (folder() / "cloudflared").string(); }

    // Nothing of a refused attempt stays: no part file, no client, no scratch folder.
    std::vector<std::string> left_behind() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(folder(), ec)) names.push_back(e.path().filename());
        return names;
    }

    test_support::TempDir dir;
    test_support::HttpsFake https{dir.path()};

private:
    static Materials* materials_;
};

Materials* TunnelClientDownloadDownload::materials_ = nullptr;

TEST_F(TunnelClientDownloadDownload, AGoodPackageIsInstalledAsAnExecutable) {
    FakeRepo r = FakeRepo::made(m().good_deb, m().good);
    r.serve(https);
    // A part file of an interrupted attempt and an older client are both replaced.
    std::filesystem::create_directories(folder());
    test_support::write_file(folder() / "cloudflared.part", "half");
    test_support::write_file(folder() / "cloudflared", "old");

    Status s = download_tunnel_client(repo(), target());
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(test_support::read_file(target()), m().client);
    EXPECT_EQ(test_support::file_mode(target()), 0755u);
    EXPECT_EQ(left_behind(), std::vector<std::string>{"cloudflared"});
    EXPECT_EQ(https.requests(),
              (std::vector<std::string>{"GET /cloudflared/dists/any/InRelease",
                                        "GET /cloudflared/dists/any/main/binary-amd64/Packages",
                                        "GET /cloudflared/pool/main/c/cloudflared/cloudflared_2025.1.0_amd64.deb"}));
    for (const std::string& agent : https.user_agents()) EXPECT_EQ(agent, "Kroa/0.5.0");
}

TEST_F(TunnelClientDownloadDownload, RefusalsLeaveNothing) {
    const std::string deb_path = std::string("/cloudflared") + FakeRepo::kDebPath;
    struct Case {
        const char* name;
        std::function<void(FakeRepo&)> change;
        std::string missing;  // a path the server does not have
        std::string error;
    };
    const Case cases[] = {
        {"InRelease missing", nullptr, "/cloudflared/dists/any/InRelease", "descarcare|404 Not Found"},
        {"package missing", nullptr, deb_path, "descarcare|404 Not Found"},
        {"client is a script", [&](FakeRepo& r) { r = FakeRepo::made(m().script_deb, m().good); }, "",
         "descarcare|fisier ciudat"},
        {"package without the client", [&](FakeRepo& r) { r = FakeRepo::made(m().no_client_deb, m().good); }, "",
         "descarcare|fisier ciudat"},
        {"package that is no package", [&](FakeRepo& r) { r = FakeRepo::made(std::string(5000, 'x'), m().good); },
         "", "descarcare|fisier ciudat"},
        {"signed by another key", [&](FakeRepo& r) { r.inrelease = m().other.clearsign(r.release); }, "",
         "semnatura|nevalida (NO_PUBKEY)"},
        {"signed text changed",
         [&](FakeRepo& r) { r.inrelease.replace(r.inrelease.find("Origin: cloudflared"), 6, "Origine"); }, "",
         "semnatura|nevalida (BADSIG)"},
        {"not signed", [&](FakeRepo& r) { r.inrelease = r.release; }, "", "semnatura|nevalida (nesemnat)"},
        {"unsigned text after the signature", [&](FakeRepo& r) { r.inrelease += "\nSHA256:\n"; }, "",
         "semnatura|nevalida (nesemnat)"},
        {"Packages changed", [&](FakeRepo& r) { r.packages.back() = '!'; }, "",
         "semnatura|nevalida (Packages SHA-256)"},
        {"Packages longer than listed", [&](FakeRepo& r) { r.packages += "Package: x\n"; }, "",
         "semnatura|nevalida (Packages SHA-256)"},
        {"package changed", [&](FakeRepo& r) { r.deb[r.deb.size() / 2] ^= 0x20; }, "",
         "semnatura|nevalida (.deb SHA-256)"},
        {"no amd64 Packages listed",
         [&](FakeRepo& r) {
             r.release = "Origin: cloudflared\nSHA256:\n " + sha256_hex(r.packages) + " " +
                         std::to_string(r.packages.size()) + " main/binary-arm64/Packages\n";
             r.inrelease = m().good.clearsign(r.release);
         },
         "", "descarcare|fisier ciudat"},
    };
    for (const Case& c : cases) {
        FakeRepo r = FakeRepo::made(m().good_deb, m().good);
        if (c.change) c.change(r);
        r.serve(https);
        if (!c.missing.empty()) https.remove(c.missing);
        Status s = download_tunnel_client(repo(), target());
        ASSERT_FALSE(s.ok()) << c.name;
        EXPECT_EQ(s.error(), c.error) << c.name;
        EXPECT_EQ(left_behind(), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(TunnelClientDownloadDownload, TheServerMustProveItsName) {
    // A certificate the client has no reason to trust ends the download before any byte counts.
    test_support::TempDir elsewhere;
    test_support::HttpsFake stranger{elsewhere.path()};
    FakeRepo::made(m().good_deb, m().good).serve(https);
    PackageRepository r = repo();
    r.ca_file = stranger.ca_file();
    Status s = download_tunnel_client(r, target());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().rfind("descarcare|", 0), 0u) << s.error();
    EXPECT_NE(s.error().find("certificate"), std::string::npos) << s.error();
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

TEST_F(TunnelClientDownloadDownload, RedirectsAreFollowed) {
    FakeRepo r = FakeRepo::made(m().good_deb, m().good);
    r.serve(https);
    const std::string deb_path = std::string("/cloudflared") + FakeRepo::kDebPath;
    https.set(deb_path, {302, "", https.url("/mirror/cloudflared.deb")});
    https.set("/mirror/cloudflared.deb", {200, r.deb, ""});
    Status s = download_tunnel_client(repo(), target());
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(test_support::read_file(target()), m().client);
}

TEST_F(TunnelClientDownloadDownload, WithoutRepositorySettingsTheUserIsToldWhereToGetIt) {
    if (configured_repository()) GTEST_SKIP() << "this build names a repository";
    Status s = download_with_build_settings(target());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), kNoRepositoryText);
    EXPECT_NE(s.error().find("Cloudflare"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

}  // namespace
}  // namespace kroa
