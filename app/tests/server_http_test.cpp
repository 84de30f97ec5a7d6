#include <gtest/gtest.h>

#include "server/http.hpp"

namespace kroa {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(ServerHttpHead, RequestLineAndTarget) {
    struct Case {
        std::string head;
        std::string method, path, query;
    };
    const std::vector<Case> cases = {
        {"GET /v1/ping HTTP/1.1", "GET", "/v1/ping", ""},
        {"GET /v1/ping?x=1 HTTP/1.1", "GET", "/v1/ping", "x=1"},
        {"GET /a?b?c=d HTTP/1.1", "GET", "/a", "b?c=d"},
        {"get /v1/ping", "get", "/v1/ping", ""},
        {"GET  /v1/ping HTTP/1.1", "GET", "", ""},  // two blanks: an empty target
        {"PUT /v1/fisier?sha256=ab&offset=3 HTTP/1.0\r\nHost: x", "PUT", "/v1/fisier", "sha256=ab&offset=3"},
    };
    for (const auto& c : cases) {
        auto r = parse_request_head(c.head);
        ASSERT_TRUE(r) << c.head;
        EXPECT_EQ(r->method, c.method) << c.head;
        EXPECT_EQ(r->path, c.path) << c.head;
        EXPECT_EQ(r->query, c.query) << c.head;
    }
    for (std::string bad : {"", "GET", "GET\r\nHost: x", "\r\nGET / HTTP/1.1"})
        EXPECT_FALSE(parse_request_head(bad)) << bad;
}

TEST(ServerHttpHead, HeaderLines) {
    auto r = parse_request_head(
        "POST /v1/niveluri HTTP/1.1\r\n"
        "X-Kroa-Device:   abc  \r\n"
        "no colon here\r\n"
        "X-KROA-DEVICE: second\r\n"
        "X-Test:a:b\r\n"
        "\xC3\x84rger: \xE2\x80\x83wert\xC2\xA0\r\n"  // Ä in the name stays; U+2003 and U+00A0 are trimmed
        "Bad: \xFF\xFE");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->headers, (Headers{{"x-kroa-device", "abc"},
                                   {"x-kroa-device", "second"},
                                   {"x-test", "a:b"},
                                   {"\xC3\x84rger", "wert"},
                                   {"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}}));
    ASSERT_NE(r->header("x-kroa-device"), nullptr);
    EXPECT_EQ(*r->header("x-kroa-device"), "abc");
    EXPECT_EQ(r->header("X-Kroa-Device"), nullptr);  // lookups use the lower-cased name
}

// Blanks between a name and its colon, or a line folded onto the one before, mark the head
// as malformed; a line without a colon is still only skipped.
TEST(ServerHttpHead, SpacedNamesAndFoldedLinesAreMalformed) {
    struct Case {
        std::string lines;
        bool malformed;
    };
    const Case cases[] = {
        {"Host: x\r\nCookie: a=b", false},
        {"no colon here", false},
        {"X-A: b : c", false},
        {"Cookie : a=b", true},
        {"Cookie\t: a=b", true},
        {"Host: x\r\n folded: y", true},
        {"Host: x\r\n\tfolded", true},
        {" Host: x", true},
    };
    for (const Case& c : cases) {
        auto r = parse_request_head("GET / HTTP/1.1\r\n" + c.lines);
        ASSERT_TRUE(r) << c.lines;
        EXPECT_EQ(r->malformed, c.malformed) << c.lines;
    }
}

TEST(ServerHttpHead, ContentLengthGrammarAndLastWins) {
    struct Case {
        std::string value;
        uint64_t want;
    };
    const std::vector<Case> cases = {
        {"12", 12},   {" 12 ", 12}, {"+12", 12},  {"abc", 0},  {"-5", 0}, {"", 0},       {"+", 0},
        {"1 2", 0},   {"0x10", 0},  {"++1", 0},   {"007", 7},  {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
    };
    for (const auto& c : cases) {
        auto r = parse_request_head("PUT / HTTP/1.1\r\nContent-Length: " + c.value);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->content_length, c.want) << "'" << c.value << "'";
    }
    EXPECT_EQ(parse_request_head("GET / HTTP/1.1")->content_length, 0u);
    EXPECT_EQ(parse_request_head("PUT / x\r\ncontent-length: 5\r\nCONTENT-LENGTH: 9")->content_length, 9u);
    EXPECT_EQ(parse_request_head("PUT / x\r\ncontent-length: 5\r\ncontent-length: x")->content_length, 0u);
}

TEST(ServerHttpHead, FindsTheFirstBlankLine) {
    EXPECT_EQ(find_head_end("GET / x\r\n\r\nbody\r\n\r\n"), 7u);
    EXPECT_EQ(find_head_end("GET / x\r\n\r\n", 5), 7u);
    EXPECT_FALSE(find_head_end("GET / x\r\n\n\r\n"));
    EXPECT_FALSE(find_head_end("\r\n\r"));
}

TEST(ServerHttpNumbers, SignedDecimal) {
    struct Case {
        std::string in;
        std::optional<int64_t> want;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"+5", 5},
        {"-5", -5},
        {"1700000000000", 1700000000000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_signed_decimal(c.in), c.want) << c.in;
    EXPECT_EQ(parse_unsigned_decimal("+0"), 0u);
    EXPECT_EQ(parse_unsigned_decimal("-0"), std::nullopt);
}

TEST(ServerHttpText, PercentDecode) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"%41%62", "Ab"},
        {"a+b", "a b"},
        {"%2B", "+"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz1", "%zz1"},
        {"%C3%A9", "\xC3\xA9"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%\xC3\xA9", "%\xC3\xA9"},  // '%' before a two-byte character stays
        {"Sufragerie%20mare.wav", "Sufragerie mare.wav"},
        {"%%41", "%A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.want) << c.in;
}

TEST(ServerHttpText, QueryParam) {
    struct Case {
        std::string query, key;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"a=1&a=2", "a", "1"},
        {"SHA256=ab", "sha256", std::nullopt},
        {"x=a=b", "x", "a=b"},
        {"k&k=2", "k", "2"},
        {"k=", "k", ""},
        {"", "k", std::nullopt},
        {"a%20b=1", "a b", std::nullopt},  // names are compared undecoded
        {"n=a%2Bb+c", "n", "a+b c"},
        {"x=1&&y=2", "y", "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(query_param(c.query, c.key), c.want) << c.query << " / " << c.key;
}

TEST(ServerHttpText, Utf8LossyReplacesMaximalSubparts) {
    struct Case {
        std::string in, want;
    };
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xE2\x82", R},                 // a cut three-byte sequence is one replacement
        {"\xE2\x82" "A", R + "A"},
        {"\xC0\xAF", R + R},             // overlong lead bytes are never valid
        {"\xED\xA0\x80", R + R + R},     // surrogates
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\xF0\x9F\x98", R},
        {"\x80\x80", R + R},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.want);
}

TEST(ServerHttpReply, HeadAndReasonPhrases) {
    EXPECT_EQ(reply_head(200, 17),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 17\r\nConnection: close\r\n\r\n");
    const std::vector<std::pair<uint16_t, std::string>> phrases = {
        {200, "OK"},        {400, "Bad Request"},       {401, "Unauthorized"},
        {403, "Forbidden"}, {404, "Not Found"},         {409, "Conflict"},
        {413, "Payload Too Large"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
        {507, "Error"},     {500, "Error"},             {405, "Error"},
    };
    for (const auto& [status, phrase] : phrases) EXPECT_STREQ(reason_phrase(status), phrase.c_str()) << status;
}

TEST(ServerHttpReply, ErrorBodyIsEscapedCompactJson) {
    HttpReply r = http_reply_error(507, "nu pot muta fisierul: \"x\"\n");
    EXPECT_EQ(r.status, 507);
    EXPECT_EQ(r.body, R"({"eroare":"nu pot muta fisierul: \"x\"\n"})");
    EXPECT_EQ(http_reply_error(404, "necunoscut").body, R"({"eroare":"necunoscut"})");
}

}  // namespace
}  // namespace kroa
