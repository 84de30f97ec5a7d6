#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "store/names.hpp"
#include "support/repeat_text.hpp"

namespace kroa {
namespace {

using test_support::rep;

struct NameCase {
    std::string in;
    std::size_t limit;
    std::string want;
};

TEST(StoreNames, SafeNameCleansCharacters) {
    const NameCase cases[] = {
        {"  a:b?.wav  ", 80, "a_b_.wav"},
        {"a/b\\c|d*e\"f<g>h", 80, "a_b_c_d_e_f_g_h"},
        // Controls become "_" before trimming, so a tab at an end stays as "_".
        {"\tnume\x01\x7F", 80, "_nume__"},
        {"x\u0085y\u009Fz", 80, "x_y_z"},
        {"\u00A0\u3000 \u0103\u00EE\u0219.wav\u2028", 80, "\u0103\u00EE\u0219.wav"},
        {"...", 80, "fisier"},
        {"", 80, "fisier"},
        {" \u3000 ", 80, "fisier"},
        {"raport . ", 80, "raport"},
        // Only dots at the very end go: a blank before the last dot protects the one before.
        {"nume. . .", 80, "nume. ."},
        // Dots alone would name the folder itself or its parent.
        {" ..  .. ", 80, "fisier"},
        {". .", 80, "fisier"},
        {"Tel Ana\u00E9\U0001F3A4", 30, "Tel Ana\u00E9\U0001F3A4"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_name(c.in, c.limit), c.want) << c.in;
}

TEST(StoreNames, SafeNameGuardsDeviceNames) {
    const NameCase cases[] = {
        {"con", 80, "_con"},
        {"CON", 80, "_CON"},
        {"nul.txt", 80, "_nul.txt"},
        {"lpt1.x", 80, "_lpt1.x"},
        {"Com9.tar.gz", 80, "_Com9.tar.gz"},
        {" aux ", 80, "_aux"},
        {"PRN.", 80, "_PRN"},
        {"com10", 80, "com10"},
        {"lpt0", 80, "lpt0"},
        {"console", 80, "console"},
        {"x.con", 80, "x.con"},
        {"nul", 3, "_nul"},  // may end one character over the limit
    };
    for (const auto& c : cases) EXPECT_EQ(safe_name(c.in, c.limit), c.want) << c.in;
}

TEST(StoreNames, SafeNameCutsLongNames) {
    const NameCase cases[] = {
        // Short extension kept, stem cut to make room.
        {rep("a", 196) + ".wav", 180, rep("a", 176) + ".wav"},
        // Last dot 12 bytes from the end: no extension, plain cut.
        {rep("x", 188) + ".abcdefghijk", 180, rep("x", 180)},
        // Exactly 10 bytes counts as an extension.
        {rep("x", 190) + ".abcdefghi", 180, rep("x", 170) + ".abcdefghi"},
        // Limits count characters, not bytes.
        {rep("\u0219", 100) + ".wav", 80, rep("\u0219", 76) + ".wav"},
        {rep("\u0219", 40), 30, rep("\u0219", 30)},
        // The extension is measured in bytes (9 bytes: kept, 11 bytes: not) but counted in
        // characters when the stem is cut.
        {rep("a", 90) + ".\u0219\u0219\u0219\u0219", 80, rep("a", 75) + ".\u0219\u0219\u0219\u0219"},
        {rep("a", 90) + ".\u0219\u0219\u0219\u0219\u0219", 80, rep("a", 80)},
        // An extension as long as the limit leaves no stem.
        {"abcdef.wavx", 3, ".wavx"},
        // The cut result is not trimmed again.
        {"abc   defgh", 5, "abc  "},
        {"ab.cdefghijklmnop", 3, "ab."},
        {"Telefonul lui Ana din sufragerie mare", 30, "Telefonul lui Ana din sufrager"},
        // Not over the limit: untouched.
        {rep("b", 80), 80, rep("b", 80)},
    };
    for (const auto& c : cases) {
        const std::string got = safe_name(c.in, c.limit);
        EXPECT_EQ(got, c.want) << c.in;
        EXPECT_TRUE(valid_utf8(got)) << c.in;
    }
}

TEST(StoreNames, SameSource) {
    struct Case {
        std::string a, b;
        bool want;
    };
    const Case cases[] = {
        {"PC", "  pc  ", true},
        {"Ana_B", "ana b", true},
        {"Tel_Ana", " tel ana\u00A0", true},
        {"\u0102NA", "\u0103na", true},
        {"\u3000PC\u2028", "pc", true},
        {"PC", "PC2", false},
        {"a_b", "a__b", false},
        {"_pc", "pc", false},  // "_" becomes a blank only after trimming
        {"ana", "ana ", true},
        {"ana", "an", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_source(c.a, c.b), c.want) << c.a << " / " << c.b;
        EXPECT_EQ(same_source(c.b, c.a), c.want) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace kroa
