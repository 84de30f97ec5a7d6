// A Debian repository made by a test: a signing key of its own (gpg in a private home), a
// package built by dpkg-deb, the Packages index and the clear-signed InRelease that vouch for
// it, served on an HttpsFake at the paths the tunnel client's download asks for.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "platform/child_process.hpp"
#include "support/https_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa::test_support {

// Runs a tool to its end; aborts the test program when it fails, with what it said.
inline void run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    Result<HelperRun> r = run_helper(argv[0], args, env, 60'000, 64 * 1024);
    if (!r || r->exit_code != 0) {
        std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r ? r->error_output.c_str() : r.error().c_str());
        std::abort();
    }
}

// One ed25519 signing key in a gpg home of its own; its agent ends with it.
class GpgKey {
public:
    GpgKey(const std::filesystem::path& home, const std::string& name) : home_(home) {
        std::filesystem::create_directories(home_);
        std::filesystem::permissions(home_, std::filesystem::perms::owner_all);
        gpg({"--quick-gen-key", name, "ed25519", "sign", "never"});
        gpg({"--output", (home_ / "public.gpg").string(), "--export"});
        keyring_ = read_file(home_ / "public.gpg");
    }
    ~GpgKey() { run_tool({"/usr/bin/gpgconf", "--kill", "gpg-agent"}, env()); }
    GpgKey(const GpgKey&) = delete;
    GpgKey& operator=(const GpgKey&) = delete;

    // The public key as a binary keyring.
    const std::string& keyring() const { return keyring_; }

    std::string clearsign(const std::string& text) const {
        write_file(home_ / "text", text);
        gpg({"--yes", "--output", (home_ / "text.asc").string(), "--clearsign", (home_ / "text").string()});
        return read_file(home_ / "text.asc");
    }

private:
    std::vector<std::string> env() const { return {"GNUPGHOME=" + home_.string(), "PATH=/usr/bin:/bin"}; }
    void gpg(std::vector<std::string> args) const {
        std::vector<std::string> argv = {"/usr/bin/gpg", "--batch", "--quiet", "--pinentry-mode", "loopback",
                                         "--passphrase", ""};
        argv.insert(argv.end(), args.begin(), args.end());
        run_tool(argv, env());
    }

    std::filesystem::path home_;
    std::string keyring_;
};

struct DebFile {
    std::string path;  // inside the package, e.g. "usr/bin/cloudflared"
    std::string bytes;
    unsigned mode = 0755;
};

// A binary package "cloudflared" holding `files`, built by dpkg-deb in `work`.
inline std::string make_deb(const std::filesystem::path& work, const std::vector<DebFile>& files) {
    const std::filesystem::path root = work / "deb-root";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "DEBIAN");
    write_file(root / "DEBIAN" / "control",
               "Package: cloudflared\nVersion: 2025.1.0\nArchitecture: amd64\nMaintainer: Kroa tests "
               "<t@example.invalid>\nDescription: test package\n");
    for (const DebFile& f : files) {
        std::filesystem::create_directories((root / f.path).parent_path());
        write_file(root / f.path, f.bytes);
        ::chmod((root / f.path).c_str(), f.mode);
    }
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_directory()) ::chmod(e.path().c_str(), 0755);
    ::chmod(root.c_str(), 0755);
    const std::filesystem::path out = work / "package.deb";
    run_tool({"/usr/bin/dpkg-deb", "--root-owner-group", "--build", root.string(), out.string()}, {"PATH=/usr/bin:/bin"});
    return read_file(out);
}

// The files of a repository with one package, each listing the one below it by hash.
struct FakeRepo {
    static constexpr const char* kSuite = "any";
    static constexpr const char* kDebPath = "/pool/main/c/cloudflared/cloudflared_2025.1.0_amd64.deb";

    std::string deb;
    std::string packages;
    std::string release;
    std::string inrelease;

    static std::string packages_for(const std::string& deb) {
        return "Package: cloudflared\nVersion: 2025.1.0\nArchitecture: amd64\nMaintainer: t\nFilename: " +
               std::string(kDebPath + 1) + "\nSize: " + std::to_string(deb.size()) + "\nSHA256: " + sha256_hex(deb) +
               "\nDescription: test package\n";
    }
    static std::string release_for(const std::string& packages) {
        return "Origin: cloudflared\nSuite: any\nComponents: main\nArchitectures: amd64\nSHA256:\n " +
               sha256_hex(packages) + " " + std::to_string(packages.size()) + " main/binary-amd64/Packages\n";
    }
    static FakeRepo made(const std::string& deb, const GpgKey& key) {
        FakeRepo r;
        r.deb = deb;
        r.packages = packages_for(deb);
        r.release = release_for(r.packages);
        r.inrelease = key.clearsign(r.release);
        return r;
    }

    std::string dists(const std::string& name) const { return std::string("/cloudflared/dists/") + kSuite + "/" + name; }
    void serve(HttpsFake& https) const {
        https.set(dists("InRelease"), {200, inrelease, ""});
        https.set(dists("main/binary-amd64/Packages"), {200, packages, ""});
        https.set(std::string("/cloudflared") + kDebPath, {200, deb, ""});
    }
};

}  // namespace kroa::test_support
