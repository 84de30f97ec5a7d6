#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/text.hpp"

namespace kroa {
namespace {

TEST(BaseText, TrimRemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"\u00A0\u3000 Ana B\u2028\t", "Ana B"},
        {"\u2029\u202F\u205F\u1680x\u2000\u200A\r\n\v\f", "x"},
        // U+0085 is White_Space although GLib's isspace does not count it.
        {"\u0085x\u0085", "x"},
        // Zero-width space and the byte-order mark are not white space.
        {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},
        {" a \u00A0 b ", "a \u00A0 b"},
        {"\u3000\u00A0 ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_ws(c.in), c.want) << c.in;
}

TEST(BaseText, CountsAndCutsByCharacters) {
    EXPECT_EQ(char_count("\u0102\u00CE\u0218\u021A\u00C2"), 5u);  // ĂÎȘȚÂ, 10 bytes
    EXPECT_EQ(char_count("\U0001F3A4a\u3000"), 3u);
    EXPECT_EQ(char_count(""), 0u);
    EXPECT_EQ(char_count("a\xFF" "b"), 3u);  // a stray byte counts as one

    const std::string s = "\u0103\u00EE\u0219\U0001F3A4x";  // ăîș🎤x
    EXPECT_EQ(collect_limited_chars(s, 0), "");
    EXPECT_EQ(collect_limited_chars(s, 2), "\u0103\u00EE");
    EXPECT_EQ(collect_limited_chars(s, 4), "\u0103\u00EE\u0219\U0001F3A4");
    EXPECT_EQ(collect_limited_chars(s, 5), s);
    EXPECT_EQ(collect_limited_chars(s, 100), s);
}

TEST(BaseText, CutToBytesNeverSplitsACharacter) {
    const std::string s = "a\u0219\u3000\U0001F3A4b\u0103";  // 1+2+3+4+1+2 bytes
    const std::size_t boundaries[] = {0, 1, 3, 6, 10, 11, 13};
    for (std::size_t max = 0; max <= s.size() + 2; ++max) {
        const std::string cut = cut_to_bytes(s, max);
        std::size_t want = 0;
        for (std::size_t b : boundaries)
            if (b <= max) want = b;
        EXPECT_EQ(cut, s.substr(0, want)) << "max " << max;
        EXPECT_TRUE(valid_utf8(cut)) << "max " << max;
    }
    // A whole file name of two-byte letters: 255 bytes hold 127 of them.
    std::string name;
    for (int i = 0; i < 200; ++i) name += "\u0219";
    EXPECT_EQ(cut_to_bytes(name, 255).size(), 254u);
}

TEST(BaseText, ToLowerIsFullUnicodeLowerCase) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"\u0102\u00CE\u0218\u021A\u00C2", "\u0103\u00EE\u0219\u021B\u00E2"},  // ĂÎȘȚÂ
        {"\u0130", "i\u0307"},                                                   // İ
        {"\u0130STANBUL", "i\u0307stanbul"},
        {"Tel_ANA 2", "tel_ana 2"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // ΟΔΟΣ: final sigma
        {"\u03A3\u0391", "\u03C3\u03B1"},                          // ΣΑ: not final
        {"\u03A3", "\u03C3"},                                      // alone: not final
        {"\u0414\u041E\u041C", "\u0434\u043E\u043C"},              // Cyrillic
        {"a\xFF" "B", "a\xFF" "b"},                                // stray bytes kept
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.want) << c.in;
}

TEST(BaseText, ValidUtf8) {
    struct Case {
        std::string in;
        bool want;
    };
    const Case cases[] = {
        {"", true},
        {"abc", true},
        {std::string("a\0b", 3), true},
        {"\u0103\U0010FFFF\uFFFD", true},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\x80", false},              // lone continuation
        {"\xE2\x82" "a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(BaseText, ControlCharacters) {
    for (char32_t c : {0x00, 0x09, 0x1F, 0x7F, 0x85, 0x9F}) EXPECT_TRUE(is_control(c)) << static_cast<uint32_t>(c);
    for (char32_t c : {0x20, 0x7E, 0xA0, 0x2028, 0xFEFF}) EXPECT_FALSE(is_control(c)) << static_cast<uint32_t>(c);
}

TEST(BaseText, AppendCharRoundTrips) {
    for (char32_t c : {U'a', char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF}, char32_t{0x10000},
                       char32_t{0x10FFFF}}) {
        std::string s;
        append_char(s, c);
        std::size_t pos = 0;
        EXPECT_EQ(static_cast<uint32_t>(next_char(s, pos)), static_cast<uint32_t>(c));
        EXPECT_EQ(pos, s.size());
    }
    std::string s;
    append_char(s, 0xD800);
    EXPECT_EQ(s, "\uFFFD");
}

}  // namespace
}  // namespace kroa
