#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "kit/kit_file.hpp"
#include "kit/place_kit.hpp"
#include "kit/places.hpp"
#include "store/password.hpp"
#include "support/clock_fake.hpp"
#include "support/https_fake.hpp"
#include "support/local_time.hpp"
#include "support/repeat_text.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::FakeReply;
using test_support::FakeRequest;
using test_support::HttpsFake;
using test_support::TempDir;
using test_support::rep;

const std::string kBadPlaceName = "nume_loc|numele locului are cel mult 40 de caractere, fara caractere de control";

TEST(KitPlaceSlug, NamesBecomeSlugs) {
    struct Case {
        std::string name;
        std::string slug;
    };
    const Case cases[] = {
        {"Țara Bârsei", "tara-barsei"},
        {"Cluj-Napoca, ap. 5", "cluj-napoca-ap-5"},
        {"Cluj/Est", "cluj-est"},
        {"!!!", ""},
        {"  ŞTEFĂNEŞTI  ", "stefanesti"},
        {"Straße Ägypten", "strase-agypten"},  // ß folds to one s
        {"Ñandú ç", "andu"},  // letters with other marks are separators
        {"--a--b--", "a-b"},
        {std::string(45, 'x'), std::string(40, 'x')},
        {std::string(39, 'y') + " zzz", std::string(39, 'y')},
    };
    for (const Case& c : cases) EXPECT_EQ(place_slug(c.name), c.slug) << c.name;
}

TEST(KitPlaceSlug, RandomCodeUsesItsAlphabet) {
    const unsigned char bytes[] = {0, 23, 24, 31, 55, 56, 255};
    EXPECT_EQ(code_from_bytes(bytes, sizeof bytes), "azAH9aH");
    for (int i = 0; i < 20; ++i) {
        Result<std::string> code = cod_aleator();
        ASSERT_TRUE(code.ok());
        ASSERT_EQ(code->size(), 12u);
        EXPECT_EQ(code->find_first_not_of("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos);
    }
    EXPECT_EQ(normalize_domain(" ..Exemplu.RO. "), "exemplu.ro");
}

const std::string kZone = "0123456789abcdef0123456789abcdef";
const std::string kAccount = "fedcba9876543210fedcba9876543210";
const std::string kTunnel = "5f0c7a1e-4b2d-4c3e-9f8a-0a1b2c3d4e5f";
const std::string kRecord = "aaaabbbbccccddddeeeeffff00001111";
const std::string kTunnelToken = std::string(80, 'T') + "==";

std::string ok(const std::string& result) { return R"({"success":true,"errors":[],"result":)" + result + "}"; }

// A fake API that knows the zone exemplu.ro, no tunnel and no record yet.
class PlaceRig {
public:
    PlaceRig() {
        clock.set_wall(test_support::local_ms(2024, 5, 1, 10, 7, 30));
        route("GET", "/zones?name=exemplu.ro",
              ok(R"([{"id":")" + kZone + R"(","name":"exemplu.ro","account":{"id":")" + kAccount + R"("}}])"));
        tunnels(host_slug, "[]");
        route("POST", "/accounts/" + kAccount + "/cfd_tunnel", ok(R"({"id":")" + kTunnel + R"(","name":"x"})"));
        route("PUT", tunnel_path() + "/configurations", ok("{}"));
        records(host_slug, "[]");
        route("POST", "/zones/" + kZone + "/dns_records", ok(R"({"id":")" + kRecord + R"("})"));
        route("PUT", "/zones/" + kZone + "/dns_records/" + kRecord, ok(R"({"id":")" + kRecord + R"("})"));
        route("GET", tunnel_path() + "/token", ok("\"" + kTunnelToken + "\""));
    }

    static std::string tunnel_path() { return "/accounts/" + kAccount + "/cfd_tunnel/" + kTunnel; }
    void route(const std::string& method, const std::string& path, std::string body, int status = 200) {
        https.set(method + " /client/v4" + path, FakeReply{status, std::move(body), ""});
    }
    void tunnels(const std::string& slug, const std::string& list) {
        route("GET", "/accounts/" + kAccount + "/cfd_tunnel?is_deleted=false&name=kroa-" + slug, ok(list));
    }
    void records(const std::string& slug, const std::string& list) {
        route("GET", "/zones/" + kZone + "/dns_records?name=" + slug + ".exemplu.ro", ok(list));
    }

    Result<KitMade> make(const std::string& name, const std::string& domain = "exemplu.ro") {
        return create_place_kit(PlaceRequest{"cf-token", domain, name, folder(), CfApi{https.url("/client/v4"), https.ca_file()}},
                                clock);
    }
    std::string folder() const { return (dir / "Documents" / "Kroa-Kituri").string(); }
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const std::string& r : https.requests()) out.push_back(r.substr(0, r.find(' ') + 1) + r.substr(r.find("/client/v4") + 10));
        return out;
    }

    std::string host_slug = "tara-barsei";
    test_support::FakeClock clock;
    TempDir dir;
    HttpsFake https{dir.path()};
};

class KitPlace : public ::testing::Test, public PlaceRig {};

TEST_F(KitPlace, MakesTunnelRouteRecordTokenAccountKitAndRegisterLine) {
    Result<KitMade> made = make("Țara Bârsei");
    ASSERT_TRUE(made.ok()) << made.error();

    const std::vector<std::string> want = {
        "GET /zones?name=exemplu.ro",
        "GET /accounts/" + kAccount + "/cfd_tunnel?is_deleted=false&name=kroa-tara-barsei",
        "POST /accounts/" + kAccount + "/cfd_tunnel",
        "PUT " + tunnel_path() + "/configurations",
        "GET /zones/" + kZone + "/dns_records?name=tara-barsei.exemplu.ro",
        "POST /zones/" + kZone + "/dns_records",
        "GET " + tunnel_path() + "/token",
    };
    EXPECT_EQ(sent(), want);
    std::vector<FakeRequest> calls = https.calls();
    ASSERT_EQ(calls.size(), want.size());
    const std::string bodies[] = {
        "",
        "",
        R"({"config_src":"cloudflare","name":"kroa-tara-barsei"})",
        R"({"config":{"ingress":[{"hostname":"tara-barsei.exemplu.ro","service":"http://127.0.0.1:47895"},{"service":"http_status:404"}]}})",
        "",
        R"({"comment":"Kroa Țara Bârsei","content":")" + kTunnel +
            R"(.cfargotunnel.com","name":"tara-barsei.exemplu.ro","proxied":true,"type":"CNAME"})",
        "",
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].body, bodies[i]) << want[i];
        EXPECT_EQ(calls[i].headers["authorization"], "Bearer cf-token") << want[i];
        EXPECT_EQ(calls[i].headers["user-agent"], "Kroa/0.5.0") << want[i];
        EXPECT_EQ(calls[i].headers.count("content-type"), bodies[i].empty() ? 0u : 1u) << want[i];
    }

    const std::string file = folder() + "/Kroa-Țara Bârsei.kroakit";
    EXPECT_EQ(made->fisier, file);
    EXPECT_EQ(made->adresa, "tara-barsei.exemplu.ro");
    EXPECT_EQ(made->utilizator, "tara-barsei");
    EXPECT_EQ(made->parola.size(), 12u);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Result<Kit> kit = read_kit_file(file);
    ASSERT_TRUE(kit.ok()) << kit.error();
    EXPECT_EQ(kit->loc, "Țara Bârsei");
    EXPECT_EQ(kit->adresa, "tara-barsei.exemplu.ro");
    EXPECT_EQ(kit->tunel_token, kTunnelToken);
    EXPECT_EQ(kit->creat, "2024-05-01 10:07");
    ASSERT_EQ(kit->conturi.size(), 1u);
    EXPECT_EQ(kit->conturi[0].utilizator, "tara-barsei");
    EXPECT_TRUE(verify_password(kit->conturi[0].parola, made->parola));
    EXPECT_EQ(test_support::read_file(folder() + "/locuri.csv"),
              "data;loc;adresa\n2024-05-01 10:07;Țara Bârsei;tara-barsei.exemplu.ro\n");
}

TEST_F(KitPlace, ASecondRunReusesTheTunnelAndReplacesItsOwnRecord) {
    ASSERT_TRUE(make("Țara Bârsei").ok());
    const std::string first_kit = test_support::read_file(folder() + "/Kroa-Țara Bârsei.kroakit");
    tunnels(host_slug, R"([{"id":")" + kTunnel + R"(","name":"kroa-tara-barsei"}])");
    records(host_slug, R"([{"id":")" + kRecord + R"(","type":"CNAME","content":")" + kTunnel +
                           R"(.cfargotunnel.com","comment":"Kroa Țara Bârsei"}])");
    const std::size_t before = https.requests().size();
    clock.set_wall(test_support::local_ms(2024, 5, 2, 9, 0, 0));

    Result<KitMade> again = make("  Țara Bârsei ");
    ASSERT_TRUE(again.ok()) << again.error();
    const std::vector<std::string> all = sent();
    std::vector<std::string> second(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const std::vector<std::string> want = {
        "GET /zones?name=exemplu.ro",
        "GET /accounts/" + kAccount + "/cfd_tunnel?is_deleted=false&name=kroa-tara-barsei",
        "PUT " + tunnel_path() + "/configurations",
        "GET /zones/" + kZone + "/dns_records?name=tara-barsei.exemplu.ro",
        "PUT /zones/" + kZone + "/dns_records/" + kRecord,
        "GET " + tunnel_path() + "/token",
    };
    EXPECT_EQ(second, want);
    // The comment carries the name as it came this time.
    EXPECT_NE(https.calls().at(before + 4).body.find(R"("comment":"Kroa   Țara Bârsei ")"), std::string::npos);
    EXPECT_NE(test_support::read_file(folder() + "/Kroa-Țara Bârsei.kroakit"), first_kit);  // a new password
    EXPECT_EQ(read_places_register(folder()).size(), 2u);
    EXPECT_EQ(read_places_register(folder())[1].data, "2024-05-02 09:00");
}

TEST_F(KitPlace, ARecordSomeoneElseMadeIsLeftAlone) {
    records(host_slug, R"([{"id":")" + kRecord + R"(","type":"A","content":"203.0.113.7","comment":"shop"}])");
    Result<KitMade> made = make("Țara Bârsei");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "cf|inregistrarea DNS tara-barsei.exemplu.ro exista deja si nu e facuta de Kroa");
    for (const std::string& r : sent()) {
        EXPECT_FALSE(r.starts_with("PUT /zones")) << r;
        EXPECT_FALSE(r.starts_with("POST /zones")) << r;
        EXPECT_FALSE(r.ends_with("/token")) << r;
    }
    EXPECT_FALSE(std::filesystem::exists(folder()));
    // A record pointing at this tunnel, whatever its comment, is Kroa's own.
    records(host_slug, R"([{"id":")" + kRecord + R"(","type":"CNAME","content":")" + kTunnel + R"(.cfargotunnel.com"}])");
    EXPECT_TRUE(make("Țara Bârsei").ok());
}

TEST(KitPlaceFailures, StopTheRunWhereTheyHappen) {
    struct Case {
        const char* what;
        std::function<void(PlaceRig&)> setup;
        std::string name;
        std::string domain;
        std::string want;
        std::size_t requests;  // sent before the run stopped
    };
    const Case cases[] = {
        {"punctuation only", nullptr, "!!!", "exemplu.ro", "kit|numele locului", 0},
        {"domain of one word", nullptr, "Țara Bârsei", "Kroa", "kit|domeniul", 0},
        {"domain with a slash", nullptr, "Țara Bârsei", "a.b/c", "kit|domeniul", 0},
        {"no such zone", [](PlaceRig& t) { t.route("GET", "/zones?name=exemplu.ro", ok("[]")); }, "Țara Bârsei",
         "exemplu.ro", "cf|domeniul exemplu.ro nu e in contul acestui token", 1},
        {"odd account id",
         [](PlaceRig& t) { t.route("GET", "/zones?name=exemplu.ro", ok(R"([{"id":"z","account":{"id":"../../x"}}])")); },
         "Țara Bârsei", "exemplu.ro", "cf|id ciudat in raspuns", 1},
        {"tunnel without id", [](PlaceRig& t) { t.tunnels("tara-barsei", R"([{"name":"kroa-tara-barsei"}])"); },
         "Țara Bârsei", "exemplu.ro", "cf|tunel fara id", 2},
        {"odd tunnel id", [](PlaceRig& t) { t.tunnels("tara-barsei", R"([{"id":"a/b?c"}])"); }, "Țara Bârsei",
         "exemplu.ro", "cf|id ciudat in raspuns", 2},
        {"tunnel refused",
         [](PlaceRig& t) {
             t.route("POST", "/accounts/" + kAccount + "/cfd_tunnel",
                     R"({"success":false,"errors":[{"code":1013,"message":"Tunnel name taken"}]})", 409);
         },
         "Țara Bârsei", "exemplu.ro", "cf|409 Conflict: Tunnel name taken (1013)", 3},
        {"token a number", [](PlaceRig& t) { t.route("GET", PlaceRig::tunnel_path() + "/token", ok("7")); },
         "Țara Bârsei", "exemplu.ro", "cf|token lipsa", 7},
        {"token null", [](PlaceRig& t) { t.route("GET", PlaceRig::tunnel_path() + "/token", ok("null")); },
         "Țara Bârsei", "exemplu.ro", "cf|token lipsa", 7},
        // What no kit reader would take is refused before a kit is written.
        {"name over 40 characters", nullptr, "Casa Mare de la tara, langa padurea mare 1", "exemplu.ro", kBadPlaceName, 0},
        {"name of 41 two-byte letters", nullptr, rep("ă", 41), "exemplu.ro", kBadPlaceName, 0},
        {"name with a tab", nullptr, "Casa\tMare", "exemplu.ro", kBadPlaceName, 0},
        {"name with an escape", nullptr, "Casa \x1b[31mMare", "exemplu.ro", kBadPlaceName, 0},
        {"name with a C1 control", nullptr, "Casa \u0085Mare", "exemplu.ro", kBadPlaceName, 0},
        {"host over 200 bytes", nullptr, "Țara Bârsei", rep("d", 100) + "." + rep("e", 89), "kit|domeniul", 0},
        {"token empty", [](PlaceRig& t) { t.route("GET", PlaceRig::tunnel_path() + "/token", ok(R"("")")); },
         "Țara Bârsei", "exemplu.ro", "cf|token lipsa", 7},
        {"token with a blank",
         [](PlaceRig& t) { t.route("GET", PlaceRig::tunnel_path() + "/token", ok("\"" + rep("T", 60) + " x\"")); },
         "Țara Bârsei", "exemplu.ro", "cf|token lipsa", 7},
    };
    for (const Case& c : cases) {
        PlaceRig rig;
        if (c.setup) c.setup(rig);
        Result<KitMade> made = rig.make(c.name, c.domain);
        ASSERT_FALSE(made.ok()) << c.what;
        EXPECT_EQ(made.error(), c.want) << c.what;
        EXPECT_EQ(rig.https.requests().size(), c.requests) << c.what;
        EXPECT_FALSE(std::filesystem::exists(rig.folder())) << c.what;
    }
}

TEST_F(KitPlace, NamesAtTheLimitMakeKitsThatOpen) {
    struct Case {
        std::string name;
        std::string slug;
        std::string loc;
    };
    const Case cases[] = {
        {rep("x", 40), rep("x", 40), rep("x", 40)},
        {"  " + rep("ă", 40) + " \t", rep("a", 40), rep("ă", 40)},  // counted once trimmed
        {"Casa Mare de la tara, langa padurea 1", "casa-mare-de-la-tara-langa-padurea-1",
         "Casa Mare de la tara, langa padurea 1"},
    };
    for (const Case& c : cases) {
        tunnels(c.slug, "[]");
        records(c.slug, "[]");
        Result<KitMade> made = make(c.name);
        ASSERT_TRUE(made.ok()) << c.name << ": " << made.error();
        Result<Kit> kit = read_kit_file(made->fisier);
        ASSERT_TRUE(kit.ok()) << c.name << ": " << kit.error();
        EXPECT_EQ(kit->loc, c.loc);
    }
}

TEST_F(KitPlace, ARegisterThatCannotBeWrittenIsTheResultThoughTheKitStays) {
    std::filesystem::create_directories(std::filesystem::path(folder()) / "locuri.csv");
    tunnels("cluj-est", "[]");
    records("cluj-est", "[]");
    Result<KitMade> made = make("Cluj/Est");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(read_kit_file(folder() + "/Kroa-Cluj-Est.kroakit").ok());
}

TEST_F(KitPlace, CheckCountsKroaTunnels) {
    route("GET", "/accounts/" + kAccount + "/cfd_tunnel?is_deleted=false&per_page=50",
          ok(R"([{"name":"kroa-cluj"},{"name":"kroa"},{"name":"kroatest"},{"name":"Kroa-cluj"},{"name":"KROA-x"},{"name":"kro"},{"id":"1"}])"));
    const CfApi api{https.url("/client/v4"), https.ca_file()};
    Result<std::string> r = check_cf_account("cf-token", "exemplu.ro", api);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "exemplu.ro \u00b7 3");
    EXPECT_EQ(sent().back(), "GET /accounts/" + kAccount + "/cfd_tunnel?is_deleted=false&per_page=50");

    route("GET", "/accounts/" + kAccount + "/cfd_tunnel?is_deleted=false&per_page=50", ok(R"({"name":"kroa"})"));
    EXPECT_EQ(*check_cf_account("cf-token", "exemplu.ro", api), "exemplu.ro \u00b7 0");
    EXPECT_EQ(check_cf_account("cf-token", "alt.ro", api).error().substr(0, 7), "cf|404 ");
    const std::size_t before = https.requests().size();
    EXPECT_EQ(check_cf_account("cf-token", "x.ro/../y", api).error(), "kit|domeniul");
    EXPECT_EQ(https.requests().size(), before);
}

}  // namespace
}  // namespace kroa
