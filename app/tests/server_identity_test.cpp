#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "application/status_records.hpp"
#include "base/file_replace.hpp"
#include "base/sha256.hpp"
#include "server/phone_server.hpp"
#include "support/phone_test_support.hpp"
#include "support/secret_box_fake.hpp"
#include "support/tls_test_client.hpp"

namespace kroa {
namespace {

using test_support::MemorySecretBox;

namespace fs = std::filesystem;

std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

unsigned mode_of(const std::string& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(ServerIdentity, CertificateHasTheRequiredFields) {
    auto id = generate_tls_identity();
    ASSERT_TRUE(id) << id.error();
    const auto* p = reinterpret_cast<const unsigned char*>(id->cert_der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(id->cert_der.size()));
    ASSERT_NE(x, nullptr);

    // Key: EC on P-256; signature: ECDSA with SHA-256; self-signed.
    EVP_PKEY* pub = X509_get0_pubkey(x);
    EXPECT_EQ(EVP_PKEY_get_base_id(pub), EVP_PKEY_EC);
    char group[64] = {};
    size_t glen = 0;
    EVP_PKEY_get_group_name(pub, group, sizeof group, &glen);
    EXPECT_STREQ(group, "prime256v1");
    EXPECT_EQ(X509_get_signature_nid(x), NID_ecdsa_with_SHA256);
    EXPECT_EQ(X509_verify(x, pub), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)), 0);

    // Validity 1975-01-01 .. 4096-01-01, both at midnight UTC.
    std::tm nb{}, na{};
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notBefore(x), &nb), 1);
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(x), &na), 1);
    EXPECT_EQ(std::vector<int>({nb.tm_year + 1900, nb.tm_mon, nb.tm_mday, nb.tm_hour, nb.tm_min, nb.tm_sec}),
              std::vector<int>({1975, 0, 1, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>({na.tm_year + 1900, na.tm_mon, na.tm_mday, na.tm_hour, na.tm_min, na.tm_sec}),
              std::vector<int>({4096, 0, 1, 0, 0, 0}));

    // Exactly one subject alternative name: DNS kroa.local.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, 0);
    ASSERT_EQ(gn->type, GEN_DNS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(gn->d.dNSName)),
                          static_cast<std::size_t>(ASN1_STRING_length(gn->d.dNSName))),
              "kroa.local");
    GENERAL_NAMES_free(names);

    // The key file is an unencrypted PKCS#8 of the same key.
    const auto* kp = reinterpret_cast<const unsigned char*>(id->key_der.data());
    PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &kp, static_cast<long>(id->key_der.size()));
    ASSERT_NE(p8, nullptr);
    EVP_PKEY* priv = EVP_PKCS82PKEY(p8);
    EXPECT_EQ(X509_check_private_key(x, priv), 1);
    EVP_PKEY_free(priv);
    PKCS8_PRIV_KEY_INFO_free(p8);
    X509_free(x);

    // Two identities are never the same.
    EXPECT_NE(generate_tls_identity()->cert_der, id->cert_der);
}

TEST(ServerIdentity, MadeOnceThenLoadedUnchanged) {
    test_support::TempStore dir;
    auto live = new_live_state(dir.clock);
    auto a = make_tls_identity(dir.store, nullptr, live, dir.clock);
    ASSERT_TRUE(a) << a.error();
    std::string cert = slurp(dir.file(kCertFile));
    EXPECT_EQ((*a)->status.copy().amprenta, sha256_hex(cert));
    EXPECT_EQ(mode_of(dir.file(kKeyFile)), 0600u);
    EXPECT_FALSE(fs::exists(dir.file("cheie.tmp")));
    EXPECT_FALSE(fs::exists(dir.file("certificat.tmp")));

    auto b = make_tls_identity(dir.store, nullptr, live, dir.clock);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ((*b)->status.copy().amprenta, (*a)->status.copy().amprenta);
    EXPECT_EQ(slurp(dir.file(kCertFile)), cert);

    ServerStatus st = (*b)->status.copy();
    EXPECT_EQ(st.port, 0);
    EXPECT_FALSE(st.ruleaza);
    EXPECT_EQ(st.eroare, "");
    EXPECT_EQ(st.amprenta.size(), 64u);
}

TEST(ServerIdentity, OneMissingFileReplacesBoth) {
    for (const char* missing : {kCertFile, kKeyFile}) {
        test_support::TempStore dir;
        auto a = make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock);
        ASSERT_TRUE(a);
        std::string old_key = slurp(dir.file(kKeyFile));
        std::string old_cert = slurp(dir.file(kCertFile));
        fs::remove(dir.file(missing));
        auto b = make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock);
        ASSERT_TRUE(b) << b.error();
        EXPECT_NE((*b)->status.copy().amprenta, (*a)->status.copy().amprenta) << missing;
        EXPECT_NE(slurp(dir.file(kKeyFile)), old_key) << missing;
        EXPECT_EQ((*b)->status.copy().amprenta, sha256_hex(slurp(dir.file(kCertFile))));
        // The file that was left is kept aside, not overwritten.
        const bool cert_left = std::string(missing) == kKeyFile;
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(dir.data()))
            if (e.path().filename().string().find(".stricat-") != std::string::npos) kept.push_back(slurp(e.path()));
        EXPECT_EQ(kept, std::vector<std::string>{cert_left ? old_cert : old_key}) << missing;
    }
}

TEST(ServerIdentity, UnusableFilesAreSetAsideAndANewPairMade) {
    struct Case {
        const char* name;
        const char* damaged;  // the file changed; its old content must survive the start
        std::function<void(const std::string& path, const TlsIdentity& old)> damage;
        const char* why;  // what the start says of it
    };
    auto other = generate_tls_identity();
    ASSERT_TRUE(other);
    auto write = [](const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(write_file_replace(path, bytes, FileAccess::Private));
    };
    const std::vector<Case> cases = {
        {"another identity's key", kKeyFile, [&](auto& p, auto&) { write(p, other->key_der); },
         "cheie.der is not the key of certificat.der"},
        {"garbage key", kKeyFile, [&](auto& p, auto&) { write(p, "not a key"); }, "cheie.der is damaged"},
        {"cut certificate", kCertFile, [&](auto& p, auto& old) { write(p, old.cert_der.substr(0, 100)); },
         "certificat.der is damaged"},
        {"empty certificate", kCertFile, [&](auto& p, auto&) { write(p, ""); }, "certificat.der is damaged"},
        // A folder in the file's place cannot be read, whoever runs the test.
        {"unreadable certificate", kCertFile,
         [](auto& p, auto&) {
             fs::remove(p);
             fs::create_directory(p);
         },
         "certificat.der cannot be read: Is a directory (os error 21)"},
        {"unreadable key", kKeyFile,
         [](auto& p, auto&) {
             fs::remove(p);
             fs::create_directory(p);
         },
         "cheie.der cannot be read: Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempStore dir;
        auto first = load_or_create_tls_identity(dir.data(), *dir.clock);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->replaced, "");
        const std::string cert_before = slurp(dir.file(kCertFile));
        c.damage(dir.file(c.damaged), first->id);
        const bool damaged_is_folder = fs::is_directory(dir.file(c.damaged));
        const std::string damaged_bytes = damaged_is_folder ? "" : slurp(dir.file(c.damaged));

        test_support::FakeClock clock(1'750'000'000'123);
        auto second = load_or_create_tls_identity(dir.data(), clock);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->replaced.rfind(c.why, 0), 0u) << second->replaced;
        EXPECT_NE(second->replaced.find("set aside as certificat.der.stricat-1750000000123, "
                                        "cheie.der.stricat-1750000000123"),
                  std::string::npos)
            << second->replaced;
        // Both old files are kept under their new names, the damaged one as it was.
        const std::string aside = std::string(c.damaged) + ".stricat-1750000000123";
        EXPECT_EQ(fs::is_directory(dir.data() / aside), damaged_is_folder);
        if (!damaged_is_folder) {
            EXPECT_EQ(slurp((dir.data() / aside).string()), damaged_bytes);
        }
        if (std::string(c.damaged) == kKeyFile) {
            EXPECT_EQ(slurp((dir.data() / "certificat.der.stricat-1750000000123").string()), cert_before);
        }
        // The new pair is in place, usable, and the start with it goes on.
        EXPECT_EQ(slurp(dir.file(kCertFile)), second->id.cert_der);
        EXPECT_EQ(slurp(dir.file(kKeyFile)), second->id.key_der);
        EXPECT_NE(second->id.cert_der, first->id.cert_der);
        auto server = make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock);
        ASSERT_TRUE(server) << server.error();
        EXPECT_EQ((*server)->status.copy().amprenta, sha256_hex(second->id.cert_der));
    }
}

TEST(ServerIdentity, PairThatCannotBeSetAsideIsLeftAloneAndNamed) {
    test_support::TempStore dir;
    ASSERT_TRUE(load_or_create_tls_identity(dir.data(), *dir.clock));
    ASSERT_TRUE(write_file_replace(dir.file(kKeyFile), "not a key", FileAccess::Private));
    const std::string cert = slurp(dir.file(kCertFile));
    // The name the certificate would be moved to is a folder with something in it.
    test_support::FakeClock clock(1'750'000'000'000);
    fs::create_directories(dir.data() / "certificat.der.stricat-1750000000000" / "x");
    auto r = load_or_create_tls_identity(dir.data(), clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("cheie.der is damaged (", 0), 0u) << r.error();
    EXPECT_NE(r.error().find("; certificat.der could not be set aside ("), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("), so no new identity was made"), std::string::npos) << r.error();
    EXPECT_EQ(slurp(dir.file(kCertFile)), cert);
    EXPECT_EQ(slurp(dir.file(kKeyFile)), "not a key");
}

TEST(ServerIdentity, UnwritableFolderGivesTheSystemText) {
    test_support::TempStore dir;
    // A data folder below a plain file can never be made.
    std::ofstream(dir.root / "fisier") << "x";
    auto store = load_store(dir.root / "fisier" / "date", std::make_shared<MemorySecretBox>(), *dir.clock);
    auto r = make_tls_identity(store, nullptr, new_live_state(dir.clock), dir.clock);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("(os error 20)"), std::string::npos) << r.error();
}

TEST(ServerIdentity, ComputerNameOrder) {
    struct Case {
        const char* computername;
        const char* hostname;
        std::string want;  // empty: the system's host name
    };
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::vector<Case> cases = {
        {"BIROU", "laptop", "BIROU"},
        {nullptr, "laptop", "laptop"},
        {"", "laptop", "laptop"},
        {"\xFF\xFE", "laptop", "laptop"},
        {nullptr, nullptr, host[0] ? host : "PC"},
    };
    for (const auto& c : cases) {
        c.computername ? setenv("COMPUTERNAME", c.computername, 1) : unsetenv("COMPUTERNAME");
        c.hostname ? setenv("HOSTNAME", c.hostname, 1) : unsetenv("HOSTNAME");
        EXPECT_EQ(computer_name(), c.want);
    }
    unsetenv("COMPUTERNAME");
    unsetenv("HOSTNAME");
}

TEST(ServerIdentity, StatusJsonKeepsDeclarationOrder) {
    ServerStatus s{"PC-ul", "192.168.1.5", 47881, std::string(64, 'a'), true, ""};
    EXPECT_EQ(to_text(s).dump(),
              R"({"pc":"PC-ul","ip":"192.168.1.5","port":47881,"amprenta":")" + std::string(64, 'a') +
                  R"(","ruleaza":true,"eroare":""})");
}

TEST(ServerIdentity, LocalAddressIsADottedQuad) {
    std::string ip = local_ip_address();
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
}

}  // namespace
}  // namespace kroa
