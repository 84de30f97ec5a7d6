#include "base/json_text.hpp"

#include "base/text.hpp"

namespace kroa {

void put_json_text(std::string& out, std::string_view text) {
    bool plain = true;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain && valid_utf8(text)) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    out.append(dump_compact(TextJson(std::string(text))));
}

void put_json_float(std::string& out, float f) { out.append(dump_compact(float_text(f))); }

}  // namespace kroa
