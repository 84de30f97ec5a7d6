#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_fields.hpp"
#include "base/json_text.hpp"

namespace kroa {
namespace {

enum class Light { off, on };
std::string_view json_enum_text(Light l) { return l == Light::on ? "aprins" : "stins"; }

struct Point {
    uint32_t x = 0;
    int32_t y = 0;
};
constexpr auto json_fields(std::type_identity<Point>) {
    return json_record("Point", req("x", &Point::x), req("y", &Point::y)).written_as_array();
}

// One member of every kind the writers know.
struct Probe {
    std::string nume;
    bool activ = false;
    int64_t numar = -1;
    float nivel = 0;
    Light lumina = Light::off;
    std::optional<std::vector<std::string>> surse;  // null when absent
    std::optional<std::vector<std::string>> extra;  // left out when absent
    std::string nota;                               // left out when empty
    std::vector<Point> puncte;
    std::vector<std::pair<std::string, uint32_t>> top;
    std::map<std::string, std::array<uint32_t, 2>> g;
};
constexpr auto json_fields(std::type_identity<Probe>) {
    return json_record("Probe", req("nume", &Probe::nume), req("activ", &Probe::activ), req("numar", &Probe::numar),
                       req("nivel", &Probe::nivel), req("lumina", &Probe::lumina), opt("surse", &Probe::surse),
                       opt("extra", &Probe::extra).left_out_when_empty(),
                       opt("nota", &Probe::nota).left_out_when_empty(), req("puncte", &Probe::puncte),
                       req("top", &Probe::top), req("g", &Probe::g));
}

struct WriteCase {
    const char* what;
    Probe probe;
    std::string text;   // text form, compact
    std::string value;  // value form, compact
};

std::vector<WriteCase> write_cases() {
    Probe full{"Ana", true, 9007199254740993, 0.1f, Light::on, std::vector<std::string>{"PC"},
               std::vector<std::string>{}, "x", {{1, -2}, {3, 4}}, {{"Speech", 62}}, {{"voce", {7, 91}}, {"Z", {1, 2}}}};
    Probe odd;
    odd.nume = "a\"b\\c\n";
    odd.nota = "\xff";
    odd.nivel = std::nanf("");
    odd.g = {{"k\"", {0, 0}}};
    odd.top = {{"\x01", 0}};
    return {
        {"defaults", Probe{},
         R"({"nume":"","activ":false,"numar":-1,"nivel":0.0,"lumina":"stins","surse":null,"puncte":[],"top":[],"g":{}})",
         R"({"activ":false,"g":{},"lumina":"stins","nivel":0.0,"numar":-1,"nume":"","puncte":[],"surse":null,"top":[]})"},
        {"full", full,
         R"({"nume":"Ana","activ":true,"numar":9007199254740993,"nivel":0.1,"lumina":"aprins","surse":["PC"],)"
         R"("extra":[],"nota":"x","puncte":[[1,-2],[3,4]],"top":[["Speech",62]],"g":{"Z":[1,2],"voce":[7,91]}})",
         R"({"activ":true,"extra":[],"g":{"Z":[1,2],"voce":[7,91]},"lumina":"aprins","nivel":0.10000000149011612,)"
         R"("nota":"x","numar":9007199254740993,"nume":"Ana","puncte":[[1,-2],[3,4]],"surse":["PC"],)"
         R"("top":[["Speech",62]]})"},
        {"escapes", odd,
         R"({"nume":"a\"b\\c\n","activ":false,"numar":-1,"nivel":null,"lumina":"stins","surse":null,)"
         "\"nota\":\"\xEF\xBF\xBD\","
         R"("puncte":[],"top":[["\u0001",0]],"g":{"k\"":[0,0]}})",
         R"({"activ":false,"g":{"k\"":[0,0]},"lumina":"stins","nivel":null,)"
         "\"nota\":\"\xEF\xBF\xBD\","
         R"("numar":-1,"nume":"a\"b\\c\n","puncte":[],"surse":null,"top":[["\u0001",0]]})"},
    };
}

// The tree forms and the direct writer all follow the one description.
TEST(BaseJsonFieldsWrite, EveryFormFollowsTheDescription) {
    for (const WriteCase& c : write_cases()) {
        EXPECT_EQ(dump_compact(to_text(c.probe)), c.text) << c.what;
        EXPECT_EQ(dump_compact(to_value(c.probe)), c.value) << c.what;
        std::string direct;
        put_json(direct, c.probe);
        EXPECT_EQ(direct, c.text) << c.what;
    }
}

struct Reading {
    std::string a;
    uint32_t b = 7;
    std::optional<std::string> c;
    bool operator==(const Reading&) const = default;
};
constexpr auto json_fields(std::type_identity<Reading>) {
    return json_record("Reading", req("a", &Reading::a), opt("b", &Reading::b), opt("c", &Reading::c));
}

TEST(BaseJsonFieldsRead, RequiredAndOptionalMembersInBothFormsWithTheirErrorTexts) {
    struct Case {
        const char* text;
        std::optional<Reading> want;
        std::string error;
    };
    const Case cases[] = {
        {R"({"a":"x"})", Reading{"x", 7, std::nullopt}, ""},
        {R"({"c":"z","b":1,"a":"x","q":[1]})", Reading{"x", 1, "z"}, ""},
        {R"({"a":"x","c":null})", Reading{"x", 7, std::nullopt}, ""},
        {R"(["x"])", Reading{"x", 7, std::nullopt}, ""},
        {R"(["x",2,"z"])", Reading{"x", 2, "z"}, ""},
        {R"(["x",2,"z",4])", std::nullopt, "json|struct Reading has 3 members, given 4 values"},
        {"[]", std::nullopt, "json|struct Reading given as 0 values lacks `a`"},
        {R"({"b":1})", std::nullopt, "json|struct Reading: missing field `a`"},
        {R"({"a":"x","a":"y"})", std::nullopt, "json|struct Reading: duplicate field `a`"},
        {R"({"a":"x","b":"1"})", std::nullopt,
         "json|struct Reading.b: invalid type: string, expected an integer from 0 to 4294967295"},
        {R"({"a":"x","b":-1})", std::nullopt, "json|struct Reading.b: -1 is not an integer from 0 to 4294967295"},
        {R"({"a":null})", std::nullopt, "json|struct Reading.a: invalid type: null, expected a string"},
        {R"("x")", std::nullopt, "json|invalid type: string, expected struct Reading"},
    };
    for (const Case& c : cases) {
        auto r = read_json_text<Reading>(c.text);
        if (c.want) {
            ASSERT_TRUE(r.ok()) << c.text << " -> " << r.error();
            EXPECT_EQ(*r, *c.want) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

struct Full {
    std::string a;
    std::string secret;
    uint32_t b = 0;
};
constexpr auto json_fields(std::type_identity<Full>) {
    return json_record("Full", req("a", &Full::a), req("secret", &Full::secret), req("b", &Full::b));
}

struct View {
    uint32_t b = 0;
    std::string a;
    bool operator==(const View&) const = default;
};
constexpr auto json_fields(std::type_identity<View>) {
    return json_record("View", req("b", &View::b), req("a", &View::a));
}

TEST(BaseJsonFieldsCopy, AViewTakesEachMemberByItsKey) {
    EXPECT_EQ(copy_same_keys<View>(Full{"x", "s", 3}), (View{3, "x"}));
}

}  // namespace
}  // namespace kroa
