#include "kit/kit_file.hpp"

#include <sys/stat.h>

#include "base/file_read.hpp"
#include "base/text.hpp"

namespace kroa {

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool has_control(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size())
        if (is_control(next_char(s, pos))) return true;
    return false;
}

bool valid_name(std::string_view s) { return !trim_ws(s).empty() && char_count(s) <= 40; }

bool valid_token(std::string_view t) {
    if (t.size() < 50 || t.size() > 1000) return false;
    for (char c : t)
        if (!ascii_alnum(c) && std::string_view("+/=_-").find(c) == std::string_view::npos) return false;
    return true;
}

bool valid_password_hash(std::string_view p) {
    if (p.size() < 14 || p.substr(0, 14) != "pbkdf2-sha256$") return false;
    std::size_t bars = 0;
    for (char c : p) bars += c == '$';
    return bars == 3;
}

bool valid_content(const Kit& kit) {
    if (!valid_name(kit.loc) || has_control(kit.loc)) return false;
    if (!valid_token(kit.tunel_token) || !is_valid_host(kit.adresa)) return false;
    if (kit.conturi.empty() || kit.conturi.size() > 10) return false;
    for (const KitCont& c : kit.conturi)
        if (!valid_name(c.utilizator) || !valid_password_hash(c.parola)) return false;
    return true;
}

}  // namespace

bool is_valid_host(std::string_view text) {
    if (text.size() > 200 || text.find('.') == std::string_view::npos) return false;
    if (text.front() == '.' || text.back() == '.') return false;
    for (char c : text)
        if (!ascii_alnum(c) && c != '-' && c != '.') return false;
    return true;
}

Result<Kit> read_kit_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kKitMaxBytes)
        return err("kit|prea mare");
    Result<std::string> bytes = read_whole_file(path);
    if (!bytes) return err("kit|" + bytes.error());
    return read_kit_bytes(*bytes);  // checks the size again: the file may have grown since
}

Result<Kit> read_kit_bytes(std::string_view bytes) {
    if (bytes.size() > kKitMaxBytes) return err("kit|prea mare");
    Result<Kit> kit = read_kit(bytes);
    if (!kit) return err("kit|nu e un kit Kroa");
    if (kit->kroakit != 1) return err("kit|versiune necunoscuta");
    if (!valid_content(*kit)) return err("kit|continut gresit");
    return kit;
}

}  // namespace kroa
