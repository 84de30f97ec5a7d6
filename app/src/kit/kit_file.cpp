#include "kit/kit_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/os_error.hpp"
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

bool valid_password_hash(std::string_view p) {
    if (p.size() < 14 || p.substr(0, 14) != "pbkdf2-sha256$") return false;
    std::size_t bars = 0;
    for (char c : p) bars += c == '$';
    return bars == 3;
}

bool valid_content(const Kit& kit) {
    if (!valid_place_name(kit.loc)) return false;
    if (!valid_kit_token(kit.tunel_token) || !is_valid_host(kit.adresa)) return false;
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

bool valid_place_name(std::string_view loc) { return valid_name(loc) && !has_control(loc); }

bool valid_kit_token(std::string_view token) {
    if (token.size() < 50 || token.size() > 1000) return false;
    for (char c : token)
        if (!ascii_alnum(c) && std::string_view("+/=_-").find(c) == std::string_view::npos) return false;
    return true;
}

Result<Kit> read_kit_file(const std::string& path) {
    // One open: only a regular file is read (a FIFO or a device is refused at once, without
    // waiting on it), and never more than one byte past the limit, however the file grows.
    Result<std::string> bytes = read_whole_file(path, nullptr, kKitMaxBytes + 1);
    if (!bytes) return err("kit|" + bytes.error());
    return read_kit_bytes(*bytes);
}

std::string kit_file_name(std::string_view loc) {
    std::string name;
    const std::string trimmed = trim_ws(loc);
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        char32_t c = next_char(trimmed, pos);
        // Control characters (NUL among them) have no place in a file name either.
        if (c < 0x80 && (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos))
            c = '-';
        else if (is_control(c))
            c = '-';
        append_char(name, c);
    }
    constexpr std::string_view kPrefix = "Kroa-", kSuffix = ".kroakit";
    // The system's limit is 255 bytes for a whole name.
    return std::string(kPrefix) + cut_to_bytes(name, 255 - kPrefix.size() - kSuffix.size()) + std::string(kSuffix);
}

Status write_kit_file(const std::string& path, const Kit& kit) {
    const std::string text = write_kit(kit);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return err(os_error_text(errno));
    // The kit carries the tunnel's secret: an older file keeps no wider mode.
    Status st = ::fchmod(fd, 0600) == 0 ? write_all_fd(fd, text) : err(os_error_text(errno));
    if (::close(fd) != 0 && st) return err(os_error_text(errno));
    return st;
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
