#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "base/json.hpp"
#include "store/records.hpp"

namespace kroa {
namespace {

std::string nested(int depth, const char* open, const char* close, const char* inner = "0") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(BaseJsonParse, AcceptsOneValueWithWhiteSpaceAroundOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{} \t\r\n", true},
        {"[1,2]\n\n", true},
        {"\"x\"", true},
        {"\xEF\xBB\xBF{}", false},  // byte-order mark
        {"{} {}", false},           // a second value
        {"{}x", false},
        {"{},", false},
        {std::string("{}\0", 3), false},
        {std::string("[1]\0[2]", 7), false},
        {std::string("\"a\0b\"", 5), false},
        {"{}\f", false},  // form feed is not JSON white space
        {"", false},
        {"  ", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{'a':1}", false},
        {"// note\n{}", false},
        {"01", false},
        {"NaN", false},
        {"1e400", false},           // out of the double range
        {"\"\\ud800\"", false},     // lone surrogate
        {"\"a\x01z\"", false},      // raw control character
        {"\"\xff\"", false},        // not UTF-8
        {"\"\\ud83d\\ude00\"", true},
    };
    for (const auto& c : cases) {
        auto r = parse_json_strict(c.text);
        EXPECT_EQ(r.ok(), c.ok) << "text: " << c.text;
        if (!r.ok()) {
            EXPECT_EQ(r.error().rfind("json|", 0), 0u) << r.error();
        }
    }
}

TEST(BaseJsonParse, NestingStopsAt127Levels) {
    EXPECT_TRUE(parse_json_strict(nested(127, "[", "]")).ok());
    EXPECT_FALSE(parse_json_strict(nested(128, "[", "]")).ok());
    EXPECT_TRUE(parse_json_strict(nested(127, "{\"a\":", "}")).ok());
    EXPECT_FALSE(parse_json_strict(nested(128, "{\"a\":", "}")).ok());
    // Mixed, and counted from the top: 126 arrays holding one object of one array.
    EXPECT_TRUE(parse_json_strict(nested(126, "[", "]", "{\"a\":1}")).ok());
    EXPECT_FALSE(parse_json_strict(nested(126, "[", "]", "{\"a\":[]}")).ok());
    // Far too deep and unclosed: refused without exhausting the stack.
    EXPECT_FALSE(parse_json_strict(std::string(1000000, '[')).ok());
}

TEST(BaseJsonParse, KeepsMemberOrderDuplicatesAndNumberLiterals) {
    auto r = parse_json_strict(
        R"({"b":1,"a":-2,"b":1.0,"c":1e2,"d":18446744073709551615,"e":18446744073709551616,)"
        R"("f":-0,"g":-9223372036854775808,"h":"\u00e9"})");
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& m = r->members();
    ASSERT_EQ(m.size(), 9u);
    EXPECT_EQ(m[0].first, "b");
    EXPECT_EQ(m[1].first, "a");
    EXPECT_EQ(m[2].first, "b");
    EXPECT_EQ(r->count("b"), 2u);
    EXPECT_EQ(r->find("b"), &m[0].second);

    EXPECT_EQ(m[0].second, JsonValue::unsigned_integer(1));
    EXPECT_EQ(m[1].second, JsonValue::integer(-2));
    EXPECT_EQ(m[2].second, JsonValue::floating(1.0, true));
    EXPECT_EQ(m[3].second, JsonValue::floating(100.0, true));
    EXPECT_EQ(m[4].second, JsonValue::unsigned_integer(std::numeric_limits<uint64_t>::max()));
    EXPECT_EQ(m[5].second.kind(), JsonKind::Float);
    EXPECT_FALSE(m[5].second.literal_has_fraction_or_exponent());
    EXPECT_EQ(m[6].second, JsonValue::unsigned_integer(0));
    EXPECT_EQ(m[7].second, JsonValue::integer(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(m[8].second, JsonValue::string("\xC3\xA9"));
}

TEST(BaseJsonParse, ValueFromNlohmannKeepsNumberKindsAndDepthLimit) {
    auto v = json_value_from(nlohmann::json::parse(R"({"a":[1,-1,1.5,null,true,"x"]})"));
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, *parse_json_strict(R"({"a":[1,-1,1.5,null,true,"x"]})"));
    EXPECT_TRUE(json_value_from(nlohmann::json::parse(nested(127, "[", "]"))).ok());
    EXPECT_FALSE(json_value_from(nlohmann::json::parse(nested(128, "[", "]"))).ok());
}

// Reads `text` as a T and gives its value as text, or "fail".
template <class T>
std::string read_as(const std::string& text) {
    auto v = parse_json_strict(text);
    if (!v) return "parse error";
    T out{};
    if (!read_value(*v, out)) return "fail";
    if constexpr (std::is_same_v<T, bool>)
        return out ? "true" : "false";
    else if constexpr (std::is_same_v<T, std::string>)
        return out;
    else if constexpr (std::is_floating_point_v<T>) {
        char buf[64];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, out).ptr);
    } else
        return std::to_string(out);
}

TEST(BaseJsonRead, ScalarsTakeOnlyTheirTypeAndRange) {
    using Reader = std::function<std::string(const std::string&)>;
    struct Case {
        const char* type;
        Reader read;
        std::string text;
        std::string want;  // the value read, or "fail"
    };
    const Reader u8 = read_as<uint8_t>, i32 = read_as<int32_t>, u32 = read_as<uint32_t>,
                 i64 = read_as<int64_t>, u64 = read_as<uint64_t>, b = read_as<bool>,
                 str = read_as<std::string>, f32 = read_as<float>;
    const Case cases[] = {
        {"u8", u8, "0", "0"},
        {"u8", u8, "255", "255"},
        {"u8", u8, "256", "fail"},
        {"u8", u8, "-1", "fail"},
        {"u8", u8, "-0", "0"},
        {"u32", u32, "4294967295", "4294967295"},
        {"u32", u32, "4294967296", "fail"},
        {"u32", u32, "1.0", "fail"},
        {"u32", u32, "1e2", "fail"},
        {"u32", u32, "1E2", "fail"},
        {"u32", u32, "null", "fail"},
        {"u32", u32, "\"1\"", "fail"},
        {"u32", u32, "true", "fail"},
        {"u32", u32, "[1]", "fail"},
        {"i32", i32, "-2147483648", "-2147483648"},
        {"i32", i32, "2147483647", "2147483647"},
        {"i32", i32, "-2147483649", "fail"},
        {"i32", i32, "2147483648", "fail"},
        {"i64", i64, "-9223372036854775808", "-9223372036854775808"},
        {"i64", i64, "9223372036854775807", "9223372036854775807"},
        {"i64", i64, "9223372036854775808", "fail"},
        {"i64", i64, "-9223372036854775809", "fail"},
        {"i64", i64, "1.7e12", "fail"},
        {"u64", u64, "18446744073709551615", "18446744073709551615"},
        {"u64", u64, "18446744073709551616", "fail"},
        {"u64", u64, "-1", "fail"},
        {"bool", b, "true", "true"},
        {"bool", b, "false", "false"},
        {"bool", b, "1", "fail"},
        {"bool", b, "\"true\"", "fail"},
        {"bool", b, "null", "fail"},
        {"string", str, "\"a\\u0000b\"", std::string("a\0b", 3)},
        {"string", str, "null", "fail"},
        {"string", str, "5", "fail"},
        {"f32", f32, "0.5", "0.5"},
        {"f32", f32, "3", "3"},
        {"f32", f32, "-2.5e1", "-25"},
        {"f32", f32, "1e300", "fail"},
        {"f32", f32, "null", "fail"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.type << " from " << c.text;
}

TEST(BaseJsonRead, ContainersFailWholeOnOneBadElement) {
    EXPECT_EQ(read_json_text<std::vector<uint8_t>>("[1,2,255]").value(),
              (std::vector<uint8_t>{1, 2, 255}));
    EXPECT_FALSE(read_json_text<std::vector<uint8_t>>("[1,2,256]").ok());
    EXPECT_FALSE(read_json_text<std::vector<uint8_t>>("[1,null]").ok());
    EXPECT_FALSE(read_json_text<std::vector<uint8_t>>("{}").ok());

    using Opt = std::optional<std::string>;
    EXPECT_EQ(read_json_text<Opt>("null").value(), std::nullopt);
    EXPECT_EQ(read_json_text<Opt>("\"x\"").value(), Opt("x"));
    EXPECT_FALSE(read_json_text<Opt>("1").ok());

    using Pair = std::pair<std::string, uint32_t>;
    EXPECT_EQ(read_json_text<Pair>("[\"Speech\",62]").value(), Pair("Speech", 62));
    for (const char* bad : {"[\"Speech\"]", "[\"Speech\",62,1]", "[62,\"Speech\"]", "{}"})
        EXPECT_FALSE(read_json_text<Pair>(bad).ok()) << bad;

    using Two = std::array<uint32_t, 2>;
    EXPECT_EQ(read_json_text<Two>("[3,91]").value(), (Two{3, 91}));
    for (const char* bad : {"[3]", "[3,91,5]", "[3,-1]", "3"})
        EXPECT_FALSE(read_json_text<Two>(bad).ok()) << bad;

    // Maps: a name given twice keeps its last value; every value must read.
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(read_json_text<Map>(R"({"b":"1","a":"2","b":"3"})").value(),
              (Map{{"a", "2"}, {"b", "3"}}));
    EXPECT_EQ(read_json_text<Map>("{}").value(), Map{});
    for (const char* bad : {R"({"a":"1","b":2})", R"({"a":null})", "[]", R"(["a","b"])"})
        EXPECT_FALSE(read_json_text<Map>(bad).ok()) << bad;
}

// The record rules, shown on Interval (all members required) and WebAccount (a trailing
// member with an absent value).
TEST(BaseJsonRecord, ObjectAndArrayFormsFollowTheRules) {
    const Interval want{{1, 2, 3}, "18:00", "07:00"};
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"zile":[1,2,3],"de":"18:00","pana":"07:00"})", true},
        {R"({"pana":"07:00","de":"18:00","zile":[1,2,3]})", true},
        {R"([[1,2,3],"18:00","07:00"])", true},
        {R"({"zile":[1,2,3],"x":{"y":[null,{}]},"de":"18:00","x":1,"pana":"07:00"})", true},
        {" [[1,2,3],\"18:00\",\"07:00\"]\r\n\t ", true},
        {R"({"zile":[1,2,3],"de":"18:00","de":"18:00","pana":"07:00"})", false},  // twice
        {R"({"zile":[1,2,3],"de":"18:00"})", false},                              // missing
        {R"({"zile":[1,2,3],"De":"18:00","pana":"07:00"})", false},               // case
        {R"({"zile":[1,2,3],"de":null,"pana":"07:00"})", false},
        {R"({"zile":[1,2,3],"de":1800,"pana":"07:00"})", false},
        {R"({"zile":[1,2,3.0],"de":"18:00","pana":"07:00"})", false},
        {R"([[1,2,3],"18:00"])", false},
        {R"([[1,2,3],"18:00","07:00","x"])", false},
        {R"([[1,2,3],"18:00","07:00"] [])", false},
        {R"("zile")", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        auto r = read_json_text<Interval>(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (r.ok()) {
            EXPECT_EQ(*r, want) << c.text;
        }
    }
}

TEST(BaseJsonRecord, TrailingMembersWithAbsentValueMayBeLeftOff) {
    using Surse = std::optional<std::vector<std::string>>;
    struct Case {
        const char* text;
        bool ok;
        Surse surse;
    };
    const Case cases[] = {
        {R"(["ana","h"])", true, std::nullopt},
        {R"(["ana","h",null])", true, std::nullopt},
        {R"(["ana","h",["PC"]])", true, std::vector<std::string>{"PC"}},
        {R"(["ana"])", false, {}},
        {R"(["ana","h",null,1])", false, {}},
        {R"({"utilizator":"ana","parola":"h"})", true, std::nullopt},
        {R"({"utilizator":"ana","parola":"h","surse":null})", true, std::nullopt},
        {R"({"utilizator":"ana","parola":"h","surse":[]})", true, std::vector<std::string>{}},
        {R"({"utilizator":"ana","parola":"h","surse":null,"surse":null})", false, {}},
        {R"({"utilizator":"ana","parola":"h","surse":[1]})", false, {}},
        {R"({"utilizator":"ana","surse":[]})", false, {}},
    };
    for (const auto& c : cases) {
        auto r = read_json_text<WebAccount>(c.text);
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        if (r.ok()) {
            EXPECT_EQ(*r, (WebAccount{"ana", "h", c.surse})) << c.text;
        }
    }
}

TEST(BaseJsonRecord, FailureNamesTheRecordAndMember) {
    auto r = read_json_text<Program>(R"({"activ":true,"intervale":[{"zile":[300],"de":"a","pana":"b"}]})");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("Program.intervale"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("Interval.zile"), std::string::npos) << r.error();
    auto s = read_json_text<Program>("5");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("struct Program"), std::string::npos) << s.error();
}

TEST(BaseJsonWrite, EscapesTheStandardWayAndReplacesBadUtf8) {
    TextJson j = TextJson::object();
    j["s"] = std::string("\"\\\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9\xE2\x82\xAC", 16);
    EXPECT_EQ(dump_compact(j), "{\"s\":\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xC3\xA9\xE2\x82\xAC\"}");
    ValueJson bad = std::string("a\xFFz");
    EXPECT_EQ(dump_compact(bad), "\"a\xEF\xBF\xBDz\"");
    TextJson bad_key = TextJson::object();
    bad_key[std::string("k\xC3")] = 1;
    EXPECT_EQ(dump_pretty(bad_key), "{\n  \"k\xEF\xBF\xBD\": 1\n}");
}

TEST(BaseJsonWrite, PrettyAndCompactLayout) {
    auto j = TextJson::parse(R"({"b":[],"a":{},"c":[1,{"d":"x","e":[true,null]}]})");
    EXPECT_EQ(dump_pretty(j),
              "{\n"
              "  \"b\": [],\n"
              "  \"a\": {},\n"
              "  \"c\": [\n"
              "    1,\n"
              "    {\n"
              "      \"d\": \"x\",\n"
              "      \"e\": [\n"
              "        true,\n"
              "        null\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(dump_compact(j), R"({"b":[],"a":{},"c":[1,{"d":"x","e":[true,null]}]})");
    EXPECT_EQ(dump_compact(ValueJson(j)), R"({"a":{},"b":[],"c":[1,{"d":"x","e":[true,null]}]})");
}

TEST(BaseJsonWrite, FloatsShortestInTextWidenedInValue) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float f;
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {0.1f, "0.1", "0.10000000149011612"},
        {3.0f, "3.0", "3.0"},
        {0.0f, "0.0", "0.0"},
        {100.0f, "100.0", "100.0"},
        {12.5f, "12.5", "12.5"},
        {1.0f / 3.0f, "0.33333334", "0.3333333432674408"},
        {std::nanf(""), "null", "null"},
        {inf, "null", "null"},
        {-inf, "null", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dump_compact(float_text(c.f)), c.text) << c.text;
        EXPECT_EQ(dump_compact(float_value(c.f)), c.value) << c.value;
        EXPECT_EQ(dump_compact(json_float<TextJson>(c.f)), c.text);
        EXPECT_EQ(dump_compact(json_float<ValueJson>(c.f)), c.value);
    }
}

// The text form must spell exactly the float's shortest decimal (what to_chars gives), for
// any float: both texts read as the same double, and read back to the same float.
TEST(BaseJsonWrite, FloatTextSpellsTheShortestDecimal) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        float f;
        if (i < 10000) {
            f = static_cast<float>(i) / 100.0f;  // motion percentages
        } else {
            uint32_t u = bits(gen);
            std::memcpy(&f, &u, sizeof f);
            if (!std::isfinite(f)) continue;
        }
        std::string written = dump_compact(float_text(f));
        char buf[64];
        const char* end = std::to_chars(buf, buf + sizeof buf, f).ptr;
        double shortest = 0, got = 0;
        float back = 0;
        std::from_chars(buf, end, shortest);
        std::from_chars(written.data(), written.data() + written.size(), got);
        std::from_chars(written.data(), written.data() + written.size(), back);
        ASSERT_EQ(got, shortest) << written << " vs " << std::string_view(buf, end - buf);
        ASSERT_EQ(back, f) << written;
    }
}

}  // namespace
}  // namespace kroa
