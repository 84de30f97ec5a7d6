#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
        fs::remove(dir.file(missing));
        auto b = make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock);
        ASSERT_TRUE(b) << b.error();
        EXPECT_NE((*b)->status.copy().amprenta, (*a)->status.copy().amprenta) << missing;
        EXPECT_NE(slurp(dir.file(kKeyFile)), old_key) << missing;
        EXPECT_EQ((*b)->status.copy().amprenta, sha256_hex(slurp(dir.file(kCertFile))));
    }
}

TEST(ServerIdentity, UnusablePairIsAnErrorAndTheFilesStay) {
    test_support::TempStore dir;
    ASSERT_TRUE(make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock));
    // A key of another identity: readable, but not the certificate's.
    auto other = generate_tls_identity();
    ASSERT_TRUE(write_file_replace(dir.file(kKeyFile), other->key_der, FileAccess::Private));
    std::string cert = slurp(dir.file(kCertFile));
    auto r = make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(slurp(dir.file(kCertFile)), cert);
    EXPECT_EQ(slurp(dir.file(kKeyFile)), other->key_der);

    ASSERT_TRUE(write_file_replace(dir.file(kKeyFile), "not a key", FileAccess::Private));
    EXPECT_FALSE(make_tls_identity(dir.store, nullptr, new_live_state(dir.clock), dir.clock));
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
