#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kit/kit_file.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::TempDir;
using test_support::write_file;

const std::string kToken(60, 'T');

Kit good_kit() {
    Kit k;
    k.loc = "Acasa";
    k.adresa = "acasa.exemplu.ro";
    k.tunel_token = kToken;
    k.conturi = {{"mama", "pbkdf2-sha256$150000$abc$def"}};
    k.creat = "2024-05-01 10:00";
    return k;
}

TEST(KitFile, ReadsAGoodKitAndRefusesBrokenFiles) {
    TempDir dir;
    write_file((dir / "a.kroakit").string(), write_kit(good_kit()));
    auto k = read_kit_file((dir / "a.kroakit").string());
    ASSERT_TRUE(k.ok()) << k.error();
    EXPECT_EQ(*k, good_kit());

    struct Case {
        const char* name;
        std::string text;
        const char* want;
    };
    std::string no_creat = R"({"kroakit":1,"loc":"A","adresa":"a.b","tunel_token":")" + kToken +
                           R"(","conturi":[{"utilizator":"u","parola":"pbkdf2-sha256$1$2$3"}]})";
    const Case cases[] = {
        {"no_creat", no_creat, nullptr},
        {"trailing", no_creat + " \r\n\t", nullptr},
        {"trailing_text", no_creat + "x", "kit|nu e un kit Kroa"},
        {"not_json", "kroa", "kit|nu e un kit Kroa"},
        {"no_accounts_key", R"({"kroakit":1,"loc":"A","adresa":"a.b","tunel_token":")" + kToken + R"("})",
         "kit|nu e un kit Kroa"},
        {"version_2", R"({"kroakit":2,"loc":"A","adresa":"a.b","tunel_token":"x","conturi":[]})",
         "kit|versiune necunoscuta"},
        {"negative_version", R"({"kroakit":-1,"loc":"A","adresa":"a.b","tunel_token":"x","conturi":[]})",
         "kit|nu e un kit Kroa"},
    };
    for (const Case& c : cases) {
        write_file((dir / c.name).string(), c.text);
        auto r = read_kit_file((dir / c.name).string());
        if (c.want == nullptr) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(r->creat, "");
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), c.want) << c.name;
        }
    }
}

TEST(KitFile, SizeLimitAndReadFailures) {
    TempDir dir;
    // Padding with white space after the object keeps the kit valid at any size.
    std::string base = write_kit(good_kit());
    write_file((dir / "exact.kroakit").string(), base + std::string(kKitMaxBytes - base.size(), ' '));
    EXPECT_TRUE(read_kit_file((dir / "exact.kroakit").string()).ok());
    write_file((dir / "over.kroakit").string(), base + std::string(kKitMaxBytes + 1 - base.size(), ' '));
    EXPECT_EQ(read_kit_file((dir / "over.kroakit").string()).error(), "kit|prea mare");

    auto missing = read_kit_file((dir / "missing.kroakit").string());
    EXPECT_EQ(missing.error(), "kit|No such file or directory (os error 2)");
    auto folder = read_kit_file(dir.path());
    EXPECT_EQ(folder.error(), "kit|Is a directory (os error 21)");
}

TEST(KitFile, SpecialFilesAreRefusedWithoutWaiting) {
    TempDir dir;
    const std::string fifo = (dir / "fifo.kroakit").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = (dir / "zero.kroakit").string();
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    // Nobody writes the FIFO and /dev/zero never ends: both must come back at once.
    EXPECT_EQ(read_kit_file(fifo).error(), "kit|Invalid argument (os error 22)");
    EXPECT_EQ(read_kit_file(zero).error(), "kit|Invalid argument (os error 22)");
}

TEST(KitFile, WrittenPrettyInPlaceAndPrivate) {
    TempDir dir;
    const std::string path = (dir / "k.kroakit").string();
    write_file(path, std::string(100'000, 'x'));
    ::chmod(path.c_str(), 0644);
    Kit k = good_kit();
    k.loc = "Țara \"Bârsei\"";
    ASSERT_TRUE(write_kit_file(path, k).ok());
    EXPECT_EQ(test_support::read_file(path),
              "{\n  \"kroakit\": 1,\n  \"loc\": \"Țara \\\"Bârsei\\\"\",\n  \"adresa\": \"acasa.exemplu.ro\",\n"
              "  \"tunel_token\": \"" + kToken + "\",\n  \"conturi\": [\n    {\n      \"utilizator\": \"mama\",\n"
              "      \"parola\": \"pbkdf2-sha256$150000$abc$def\"\n    }\n  ],\n  \"creat\": \"2024-05-01 10:00\"\n}");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*read_kit_file(path), k);

    // A link in the kit's place is not followed.
    const std::string link = (dir / "link.kroakit").string();
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), link.c_str()), 0);
    EXPECT_FALSE(write_kit_file(link, k).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(KitFile, FileNames) {
    struct Case {
        std::string loc;
        std::string name;
    };
    const Case cases[] = {
        {"Țara Bârsei", "Kroa-Țara Bârsei.kroakit"},
        {"  Cluj/Est \t", "Kroa-Cluj-Est.kroakit"},
        {"a\\b:c*d?e\"f<g>h|i", "Kroa-a-b-c-d-e-f-g-h-i.kroakit"},
        {std::string("a\0b\nc", 5), "Kroa-a-b-c.kroakit"},
        {std::string(300, 'x'), "Kroa-" + std::string(242, 'x') + ".kroakit"},
        {std::string(150, 'x') + "ăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăă",
         "Kroa-" + std::string(150, 'x') + [] { std::string a; for (int i = 0; i < 46; ++i) a += "ă"; return a; }() + ".kroakit"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kit_file_name(c.loc), c.name) << c.loc;
        EXPECT_LE(kit_file_name(c.loc).size(), 255u);
    }
}

TEST(KitFile, ContentRules) {
    struct Case {
        const char* what;
        void (*change)(Kit&);
        bool ok;
    };
    const Case cases[] = {
        {"loc 40 letters", [](Kit& k) { k.loc = std::string(40, 'a'); }, true},
        {"loc 41 letters", [](Kit& k) { k.loc = std::string(41, 'a'); }, false},
        {"loc 40 two-byte letters", [](Kit& k) { k.loc.clear(); for (int i = 0; i < 40; ++i) k.loc += "\u0103"; }, true},
        {"loc blanks", [](Kit& k) { k.loc = "   "; }, false},
        {"loc tab inside", [](Kit& k) { k.loc = "a\tb"; }, false},
        {"loc C1 control", [](Kit& k) { k.loc = "a\u0085b"; }, false},
        {"token 49", [](Kit& k) { k.tunel_token = std::string(49, 'a'); }, false},
        {"token 50", [](Kit& k) { k.tunel_token = std::string(50, 'a'); }, true},
        {"token 1000", [](Kit& k) { k.tunel_token = std::string(1000, '+'); }, true},
        {"token 1001", [](Kit& k) { k.tunel_token = std::string(1001, 'a'); }, false},
        {"token blank", [](Kit& k) { k.tunel_token[10] = ' '; }, false},
        {"token dot", [](Kit& k) { k.tunel_token[10] = '.'; }, false},
        {"token signs", [](Kit& k) { k.tunel_token.replace(0, 5, "+/=_-"); }, true},
        {"host a.b", [](Kit& k) { k.adresa = "a.b"; }, true},
        {"host a..b", [](Kit& k) { k.adresa = "a..b"; }, true},
        {"host -a.b", [](Kit& k) { k.adresa = "-a.b"; }, true},
        {"host localhost", [](Kit& k) { k.adresa = "localhost"; }, false},
        {"host .a.b", [](Kit& k) { k.adresa = ".a.b"; }, false},
        {"host a.b.", [](Kit& k) { k.adresa = "a.b."; }, false},
        {"host a_b.c", [](Kit& k) { k.adresa = "a_b.c"; }, false},
        {"host ab c.d", [](Kit& k) { k.adresa = "ab c.d"; }, false},
        {"host 201 bytes", [](Kit& k) { k.adresa = std::string(199, 'a') + ".b"; }, false},
        {"host 200 bytes", [](Kit& k) { k.adresa = std::string(198, 'a') + ".b"; }, true},
        {"no accounts", [](Kit& k) { k.conturi.clear(); }, false},
        {"ten accounts", [](Kit& k) { k.conturi.assign(10, k.conturi[0]); }, true},
        {"eleven accounts", [](Kit& k) { k.conturi.assign(11, k.conturi[0]); }, false},
        {"user blank", [](Kit& k) { k.conturi[0].utilizator = " \u3000"; }, false},
        {"user 41", [](Kit& k) { k.conturi[0].utilizator = std::string(41, 'u'); }, false},
        {"hash 1$2$3", [](Kit& k) { k.conturi[0].parola = "pbkdf2-sha256$1$2$3"; }, true},
        {"hash 1$2", [](Kit& k) { k.conturi[0].parola = "pbkdf2-sha256$1$2"; }, false},
        {"hash 1$2$3$4", [](Kit& k) { k.conturi[0].parola = "pbkdf2-sha256$1$2$3$4"; }, false},
        {"hash upper", [](Kit& k) { k.conturi[0].parola = "PBKDF2-SHA256$1$2$3"; }, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Kit k = good_kit();
        c.change(k);
        write_file((dir / "k.kroakit").string(), write_kit(k));
        auto r = read_kit_file((dir / "k.kroakit").string());
        if (c.ok) {
            EXPECT_TRUE(r.ok()) << c.what << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), "kit|continut gresit") << c.what;
        }
    }
}

}  // namespace
}  // namespace kroa
