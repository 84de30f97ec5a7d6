#include <gtest/gtest.h>

#include "base/text.hpp"
#include "cloudflare_api/cf_client.hpp"
#include "support/repeat_text.hpp"
#include "support/https_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::FakeReply;
using test_support::HttpsFake;
using test_support::rep;
using test_support::TempDir;

TEST(CloudflareApiAnswer, EnvelopeAndErrorTexts) {
    struct Case {
        const char* what;
        long status;
        std::string body;
        const char* want_error;  // null: a success
        std::string want_result;  // compact JSON of the result
    };
    const Case cases[] = {
        {"success without result", 200, R"({"success":true})", nullptr, "null"},
        {"success with result", 200, R"({"success":true,"result":{"id":"z"}})", nullptr, R"({"id":"z"})"},
        {"success whatever the status", 202, R"({"result":[1],"success":true})", nullptr, "[1]"},
        {"success as text", 200, R"({"success":"true","errors":[]})", "cf|200 OK: ", ""},
        {"success missing", 200, R"({"result":1})", "cf|200 OK: ", ""},
        {"one error", 403, R"({"success":false,"errors":[{"code":10000,"message":"M"}]})",
         "cf|403 Forbidden: M (10000)", ""},
        {"two errors", 400, R"({"success":false,"errors":[{"code":1001,"message":"M1"},{"code":1002,"message":"M2"}]})",
         "cf|400 Bad Request: M1 (1001); M2 (1002)", ""},
        {"no message", 400, R"({"success":false,"errors":[{"code":9109}]})", "cf|400 Bad Request:  (9109)", ""},
        {"no code", 400, R"({"success":false,"errors":[{"message":"M"}]})", "cf|400 Bad Request: M (null)", ""},
        {"text code", 400, R"({"success":false,"errors":[{"message":"M","code":"X"}]})",
         "cf|400 Bad Request: M (\"X\")", ""},
        {"errors not a list", 400, R"({"success":false,"errors":"M"})", "cf|400 Bad Request: ", ""},
        {"element not an object", 400, R"({"success":false,"errors":[7]})", "cf|400 Bad Request:  (null)", ""},
        {"not an object", 200, "[true]", "cf|200 OK: ", ""},
        {"odd status", 299, R"({"success":false})", "cf|299 <unknown status code>: ", ""},
    };
    for (const Case& c : cases) {
        Result<JsonValue> r = read_cf_answer(c.status, c.body);
        if (c.want_error == nullptr) {
            ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
            Result<JsonValue> want = parse_json_strict(c.want_result);
            EXPECT_EQ(*r, *want) << c.what;
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.want_error) << c.what;
        }
    }
    // An HTML error page: the status, then the reader's own words on why it is not JSON.
    Result<JsonValue> html = read_cf_answer(502, "<html>Bad gateway</html>");
    ASSERT_FALSE(html.ok());
    EXPECT_TRUE(html.error().starts_with("cf|502 Bad Gateway: ")) << html.error();
    EXPECT_GT(html.error().size(), std::string("cf|502 Bad Gateway: ").size());
}

TEST(CloudflareApiAnswer, ErrorTextsAreCutAndHoldNoControlCharacters) {
    // What the API says reaches the page: no terminal escapes or line breaks, and no answer
    // makes the text longer than a message box can hold.
    auto refused = [](const std::string& errors) {
        Result<JsonValue> r = read_cf_answer(400, R"({"success":false,"errors":)" + errors + "}");
        return r.ok() ? std::string("(success)") : r.error();
    };
    auto many = [](std::size_t n, const std::string& element) {
        std::string list = "[";
        for (std::size_t i = 0; i < n; ++i) list += (i ? "," : "") + element;
        return list + "]";
    };
    const std::string prefix = "cf|400 Bad Request: ";
    struct Case {
        const char* what;
        std::string errors;
        std::string want;
    };
    const Case cases[] = {
        {"escape, CR LF and DEL", R"([{"code":1,"message":"red \u001b[31mM\r\nline 2\u007f"}])",
         prefix + "red [31mMline 2 (1)"},
        {"C1 controls", R"([{"code":1,"message":"a\u0085b\u009bc"}])", prefix + "abc (1)"},
        {"a 100 kB message", R"([{"code":1,"message":")" + std::string(100'000, 'x') + R"("}])",
         prefix + std::string(kCfMessageChars, 'x') + " (1)"},
        {"a message of two-byte letters", R"([{"code":1,"message":")" + rep("ă", 400) + R"("}])",
         prefix + rep("ă", static_cast<int>(kCfMessageChars)) + " (1)"},
        {"a huge code", R"([{"code":")" + std::string(5000, '7') + R"(","message":"M"}])",
         prefix + "M (\"" + std::string(kCfCodeChars - 1, '7') + ")"},
    };
    for (const Case& c : cases) EXPECT_EQ(refused(c.errors), c.want) << c.what;

    // Thousands of errors: the list is cut, the text stays short.
    const std::string cut = refused(many(20'000, R"({"code":10000,"message":"M"})"));
    EXPECT_TRUE(cut.starts_with(prefix + "M (10000); M (10000)")) << cut.substr(0, 80);
    EXPECT_EQ(char_count(cut), char_count(prefix) + kCfErrorListChars);
    // Letters beyond ASCII are kept whole where the cut falls.
    const std::string wide = refused(many(2000, R"({"code":1,"message":"Țară"})"));
    EXPECT_TRUE(valid_utf8(wide));
    EXPECT_EQ(char_count(wide), char_count(prefix) + kCfErrorListChars);
}

class CloudflareApiClient : public ::testing::Test {
protected:
    CfClient client(std::string_view token = "tok-123") {
        Result<CfClient> c = cf_http_client(token, CfApi{https.url("/client/v4"), https.ca_file()});
        if (!c) ADD_FAILURE() << c.error();
        return *c;
    }
    TempDir dir;
    HttpsFake https{dir.path()};
};

TEST_F(CloudflareApiClient, SendsTheTokenTheAgentAndACompactBody) {
    https.set("/client/v4/zones?name=a.b", {200, R"({"success":true,"result":[]})", ""});
    https.set("POST /client/v4/things", {200, R"({"success":true,"result":{"id":"1"}})", ""});
    // Blanks and a line break around the token are not sent.
    CfClient c = client(" \ttok-123\n");
    ASSERT_TRUE(cloudflare_request(c, "GET", "/zones?name=a.b", std::nullopt).ok());
    Result<JsonValue> made = cloudflare_request(c, "POST", "/things", ValueJson{{"name", "n"}, {"config_src", "c"}});
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(json_text_field(*made, "id"), "1");

    std::vector<test_support::FakeRequest> calls = https.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "GET");
    EXPECT_EQ(calls[0].target, "/client/v4/zones?name=a.b");
    EXPECT_EQ(calls[0].headers["authorization"], "Bearer tok-123");
    EXPECT_EQ(calls[0].headers["user-agent"], "Kroa/0.5.0");
    EXPECT_EQ(calls[0].headers.count("content-type"), 0u);
    EXPECT_EQ(calls[0].body, "");
    EXPECT_EQ(calls[1].method, "POST");
    EXPECT_EQ(calls[1].headers["content-type"], "application/json");
    EXPECT_EQ(calls[1].headers["authorization"], "Bearer tok-123");
    EXPECT_EQ(calls[1].body, R"({"config_src":"c","name":"n"})");
}

TEST_F(CloudflareApiClient, FailuresAreCfTextsWithoutTheToken) {
    const std::string token = "secret-token-value";
    // The fake's own 404 page is not JSON.
    Result<JsonValue> absent = cloudflare_request(client(token), "GET", "/nothing", std::nullopt);
    ASSERT_FALSE(absent.ok());
    EXPECT_TRUE(absent.error().starts_with("cf|404 Not Found: ")) << absent.error();

    // A server whose certificate the client does not trust.
    Result<CfClient> untrusted = cf_http_client(token, CfApi{https.url("/client/v4"), ""});
    ASSERT_TRUE(untrusted.ok());
    Result<JsonValue> refused = cloudflare_request(*untrusted, "GET", "/zones", std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("cf|")) << refused.error();

    // Nobody listening.
    std::string closed;
    {
        TempDir other;
        HttpsFake gone{other.path()};
        closed = gone.url("/client/v4");
    }
    Result<JsonValue> nobody = cloudflare_request(*cf_http_client(token, CfApi{closed, https.ca_file()}), "GET", "/zones", std::nullopt);
    ASSERT_FALSE(nobody.ok());
    EXPECT_TRUE(nobody.error().starts_with("cf|")) << nobody.error();

    // An answer far larger than any the API sends.
    https.set("/client/v4/big", {200, std::string(5u << 20, ' '), ""});
    Result<JsonValue> big = cloudflare_request(client(token), "GET", "/big", std::nullopt);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "cf|prea mare");

    // A redirect is not followed: the token stays with the API.
    https.set("/client/v4/moved", {302, "", https.url("/elsewhere")});
    Result<JsonValue> moved = cloudflare_request(client(token), "GET", "/moved", std::nullopt);
    ASSERT_FALSE(moved.ok());
    for (const auto& call : https.calls()) EXPECT_NE(call.target, "/elsewhere");

    for (const auto* r : {&absent, &refused, &nobody, &big, &moved})
        EXPECT_EQ(r->error().find(token), std::string::npos) << r->error();
}

TEST_F(CloudflareApiClient, ATokenThatCannotBeAHeaderIsNeverSent) {
    Result<CfClient> c = cf_http_client("abc\r\nX-Other: 1", CfApi{https.url("/client/v4"), https.ca_file()});
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), "cf|cheia API are caractere nepermise");
    EXPECT_TRUE(https.calls().empty());
}

TEST_F(CloudflareApiClient, ZoneLookupTakesTheFirstZone) {
    https.set("/client/v4/zones?name=a.ro",
              {200, R"({"success":true,"result":[{"id":"z1","account":{"id":"acc1"}},{"id":"z2","account":{"id":"acc2"}}]})", ""});
    https.set("/client/v4/zones?name=b.ro", {200, R"({"success":true,"result":[]})", ""});
    https.set("/client/v4/zones?name=c.ro", {200, R"({"success":true,"result":{"id":"z"}})", ""});
    https.set("/client/v4/zones?name=d.ro", {200, R"({"success":true,"result":[{"id":5,"account":"x"}]})", ""});
    https.set("/client/v4/zones?name=e.ro", {403, R"({"success":false,"errors":[{"code":9109,"message":"Invalid access token"}]})", ""});

    Result<CfZone> a = cloudflare_zone_lookup(client(), "a.ro");
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->zone_id, "z1");
    EXPECT_EQ(a->account_id, "acc1");
    EXPECT_EQ(cloudflare_zone_lookup(client(), "b.ro").error(), "cf|domeniul b.ro nu e in contul acestui token");
    EXPECT_EQ(cloudflare_zone_lookup(client(), "c.ro").error(), "cf|domeniul c.ro nu e in contul acestui token");
    Result<CfZone> d = cloudflare_zone_lookup(client(), "d.ro");
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->zone_id, "");
    EXPECT_EQ(d->account_id, "");
    EXPECT_EQ(cloudflare_zone_lookup(client(), "e.ro").error(), "cf|403 Forbidden: Invalid access token (9109)");
}

}  // namespace
}  // namespace kroa
