#include "base/text.hpp"

#include <glib.h>

#include <vector>

namespace kroa {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Cased and Case_Ignorable as the final-sigma rule needs them; GLib has no direct query, so
// they are built from the general category (plus the word-break "mid letter" marks).
bool is_cased(char32_t c) {
    return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

bool is_case_ignorable(char32_t c) {
    switch (c) {
        case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x055F:
        case 0x05F4: case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13:
        case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
            return true;
        default:
            break;
    }
    switch (g_unichar_type(c)) {
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
        case G_UNICODE_FORMAT:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_MODIFIER_SYMBOL:
            return true;
        default:
            return false;
    }
}

// A capital sigma ends a word when a cased letter comes before it and none after it,
// skipping case-ignorable characters both ways.
bool sigma_is_final(const std::vector<char32_t>& cs, std::size_t i) {
    bool cased_before = false;
    for (std::size_t j = i; j-- > 0;) {
        if (is_case_ignorable(cs[j])) continue;
        cased_before = is_cased(cs[j]);
        break;
    }
    if (!cased_before) return false;
    for (std::size_t j = i + 1; j < cs.size(); ++j) {
        if (is_case_ignorable(cs[j])) continue;
        return !is_cased(cs[j]);
    }
    return true;
}

}  // namespace

char32_t next_char(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;   // no overlong forms
        if (b0 == 0xED) hi = 0x9F;   // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;   // nothing past U+10FFFF
    } else {
        ++pos;
        return kReplacement;
    }
    if (pos + len > s.size()) {
        ++pos;
        return kReplacement;
    }
    const auto b1 = static_cast<unsigned char>(s[pos + 1]);
    if (b1 < lo || b1 > hi) {
        ++pos;
        return kReplacement;
    }
    c = (c << 6) | (b1 & 0x3F);
    for (std::size_t k = 2; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if (!is_cont(b)) {
            ++pos;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    pos += len;
    return c;
}

void append_char(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_white_space(char32_t c) {
    // The White_Space property list; g_unichar_isspace is a different set (it misses U+0085
    // and counts other separators), so the code points are spelled out.
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c >= 0x2000 && c <= 0x200A) return true;
    switch (c) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return false;
    }
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string trim_ws(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start;
        if (!is_white_space(next_char(s, next))) break;
        start = next;
    }
    std::size_t end = start;  // one past the last character that is not white space
    for (std::size_t pos = start; pos < s.size();) {
        if (!is_white_space(next_char(s, pos))) end = pos;
    }
    return std::string(s.substr(start, end - start));
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) next_char(s, pos);
    return n;
}

std::string collect_limited_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < n && pos < s.size(); ++k) next_char(s, pos);
    return std::string(s.substr(0, pos));
}

std::string cut_to_bytes(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    std::size_t keep = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        next_char(s, pos);
        if (pos > max_bytes) break;
        keep = pos;
    }
    return std::string(s.substr(0, keep));
}

std::string to_lower(std::string_view s) {
    std::vector<char32_t> cs;
    std::vector<std::size_t> starts;  // byte offset of each character, plus the end
    cs.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        starts.push_back(pos);
        cs.push_back(next_char(s, pos));
    }
    starts.push_back(s.size());

    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < cs.size(); ++i) {
        const char32_t c = cs[i];
        if (c == 0x0130) {  // İ has a two-character lower case: i and a combining dot above
            append_char(out, U'i');
            append_char(out, 0x0307);
            continue;
        }
        const char32_t lower = (c == 0x03A3 && sigma_is_final(cs, i)) ? char32_t{0x03C2}
                                                                      : g_unichar_tolower(c);
        if (lower == c)  // unchanged, and invalid bytes are kept as they were
            out.append(s.substr(starts[i], starts[i + 1] - starts[i]));
        else
            append_char(out, lower);
    }
    return out;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t at = pos;
        if (next_char(s, pos) == kReplacement && s.substr(at, 3) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

}  // namespace kroa
