#include "tunnel_client_download/repository.hpp"


#include "server/http.hpp"

namespace kroa {

namespace {

constexpr std::size_t kMaxVersion = 256;
constexpr std::size_t kMaxFilename = 512;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_field_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// One "Name: value" field with the lines that continue it.
struct Field {
    std::string_view name;
    std::string_view value;
    std::vector<std::string_view> more;
};

// A paragraph of fields; `bad` when a line fit no field.
struct Paragraph {
    std::vector<Field> fields;
    bool bad = false;

    // The one field of that name; nothing when missing, `twice` when given twice.
    const Field* find(std::string_view name, bool& twice) const {
        const Field* found = nullptr;
        for (const Field& f : fields) {
            if (!same_field_name(f.name, name)) continue;
            if (found != nullptr) twice = true;
            found = &f;
        }
        return found;
    }
};

std::vector<Paragraph> read_paragraphs(std::string_view text) {
    std::vector<Paragraph> out;
    Paragraph current;
    auto close = [&] {
        if (!current.fields.empty() || current.bad) out.push_back(std::move(current));
        current = Paragraph{};
    };
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (trim_blanks(line).empty()) {
            close();
        } else if (is_blank(line.front())) {
            if (current.fields.empty()) current.bad = true;
            else current.fields.back().more.push_back(trim_blanks(line));
        } else {
            std::size_t colon = line.find(':');
            std::string_view name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
            bool name_ok = !name.empty() && name.front() != '#' && name.front() != '-';
            for (char c : name) name_ok = name_ok && !is_blank(c) && c > ' ' && c < 0x7f;
            if (!name_ok) {
                current.bad = true;
                continue;
            }
            current.fields.push_back(Field{name, trim_blanks(line.substr(colon + 1)), {}});
        }
    }
    close();
    return out;
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
        if (s.empty()) return out;
        std::size_t end = 0;
        while (end < s.size() && !is_blank(s[end])) ++end;
        out.push_back(s.substr(0, end));
        s.remove_prefix(end);
    }
}

std::optional<std::string> sha256_text(std::string_view s) {
    if (s.size() != 64) return std::nullopt;
    std::string out;
    for (char c : s) {
        char l = ascii_lower(c);
        if (!is_digit(l) && !(l >= 'a' && l <= 'f')) return std::nullopt;
        out.push_back(l);
    }
    return out;
}

std::optional<uint64_t> size_number(std::string_view s) {
    if (s.empty() || s.front() == '+') return std::nullopt;
    return parse_unsigned_decimal(s);
}

// A listed path: no control characters (a stray CR or NUL is not part of any file's name).
bool printable_path(std::string_view path) {
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// A relative path that stays inside the repository.
bool safe_filename(std::string_view name) {
    if (name.empty() || name.size() > kMaxFilename || name.front() == '/') return false;
    if (name.size() < 5 || name.substr(name.size() - 4) != ".deb") return false;
    for (char c : name)
        if (!is_alnum(c) && c != '.' && c != '_' && c != '+' && c != '~' && c != '-' && c != '/') return false;
    while (!name.empty()) {
        std::size_t slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
        if (name.empty()) return false;
    }
    return true;
}

// dpkg's ordering of the characters of a version part: "~" before everything, even the end.
int char_order(char c) {
    if (is_digit(c)) return 0;
    if (is_alpha(c)) return static_cast<unsigned char>(c);
    if (c == '~') return -1;
    if (c != '\0') return static_cast<unsigned char>(c) + 256;
    return 0;
}

int compare_part(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    auto at = [](std::string_view s, std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    while (i < a.size() || j < b.size()) {
        while ((at(a, i) != '\0' && !is_digit(at(a, i))) || (at(b, j) != '\0' && !is_digit(at(b, j)))) {
            int ac = char_order(at(a, i));
            int bc = char_order(at(b, j));
            if (ac != bc) return ac - bc;
            ++i;
            ++j;
        }
        while (at(a, i) == '0') ++i;
        while (at(b, j) == '0') ++j;
        int first_diff = 0;
        while (is_digit(at(a, i)) && is_digit(at(b, j))) {
            if (first_diff == 0) first_diff = at(a, i) - at(b, j);
            ++i;
            ++j;
        }
        if (is_digit(at(a, i))) return 1;
        if (is_digit(at(b, j))) return -1;
        if (first_diff != 0) return first_diff;
    }
    return 0;
}

struct VersionParts {
    std::string_view epoch;  // digits, maybe empty
    std::string_view upstream;
    std::string_view revision;
};

VersionParts split_version(std::string_view v) {
    VersionParts p;
    std::size_t colon = v.find(':');
    if (colon != std::string_view::npos) {
        p.epoch = v.substr(0, colon);
        v.remove_prefix(colon + 1);
    }
    std::size_t dash = v.rfind('-');
    if (dash != std::string_view::npos) {
        p.revision = v.substr(dash + 1);
        v = v.substr(0, dash);
    }
    p.upstream = v;
    return p;
}

}  // namespace

Result<std::vector<IndexFile>> read_release_files(std::string_view release) {
    std::vector<Paragraph> paragraphs = read_paragraphs(release);
    if (paragraphs.size() != 1 || paragraphs[0].bad) return err("Release ciudat");
    bool twice = false;
    const Field* list = paragraphs[0].find("SHA256", twice);
    if (twice) return err("SHA256 de doua ori");
    if (list == nullptr || !list->value.empty()) return err("fara SHA256");
    std::vector<IndexFile> files;
    for (std::string_view line : list->more) {
        std::vector<std::string_view> w = words(line);
        if (w.size() != 3) return err("linie SHA256 gresita");
        std::optional<std::string> hash = sha256_text(w[0]);
        std::optional<uint64_t> size = size_number(w[1]);
        if (!hash || !size || !printable_path(w[2])) return err("linie SHA256 gresita");
        for (const IndexFile& f : files)
            if (f.path == w[2]) return err("SHA256 de doua ori");
        files.push_back(IndexFile{std::string(w[2]), std::move(*hash), *size});
    }
    return files;
}

std::optional<IndexFile> pick_packages_index(const std::vector<IndexFile>& files, std::string_view component,
                                             std::string_view architecture) {
    const std::string base = std::string(component) + "/binary-" + std::string(architecture) + "/Packages";
    for (const char* ending : {"", ".xz", ".gz"}) {
        const std::string wanted = base + ending;
        for (const IndexFile& f : files)
            if (f.path == wanted) return f;
    }
    return std::nullopt;
}

std::optional<PackageEntry> newest_package(std::string_view packages, std::string_view package,
                                           std::string_view architecture) {
    std::optional<PackageEntry> best;
    for (const Paragraph& p : read_paragraphs(packages)) {
        if (p.bad) continue;
        bool twice = false;
        const Field* name = p.find("Package", twice);
        const Field* arch = p.find("Architecture", twice);
        const Field* version = p.find("Version", twice);
        const Field* filename = p.find("Filename", twice);
        const Field* sha = p.find("SHA256", twice);
        const Field* size = p.find("Size", twice);
        if (twice || !name || !arch || !version || !filename || !sha || !size) continue;
        if (name->value != package || arch->value != architecture) continue;
        if (!valid_debian_version(version->value) || !safe_filename(filename->value)) continue;
        std::optional<std::string> hash = sha256_text(sha->value);
        std::optional<uint64_t> bytes = size_number(size->value);
        if (!hash || !bytes) continue;
        if (best && compare_debian_versions(version->value, best->version) <= 0) continue;
        best = PackageEntry{std::string(version->value), std::string(filename->value), std::move(*hash), *bytes};
    }
    return best;
}

bool valid_debian_version(std::string_view v) {
    if (v.empty() || v.size() > kMaxVersion) return false;
    VersionParts p = split_version(v);
    if (v.find(':') != std::string_view::npos && p.epoch.empty()) return false;
    if (p.epoch.size() > 9) return false;
    for (char c : p.epoch)
        if (!is_digit(c)) return false;
    if (p.upstream.empty() || !is_digit(p.upstream.front())) return false;
    for (char c : p.upstream)
        if (!is_alnum(c) && c != '.' && c != '+' && c != '~' && c != '-' && c != ':') return false;
    if (v.find('-') != std::string_view::npos && p.revision.empty()) return false;
    for (char c : p.revision)
        if (!is_alnum(c) && c != '.' && c != '+' && c != '~') return false;
    return true;
}

int compare_debian_versions(std::string_view a, std::string_view b) {
    VersionParts pa = split_version(a);
    VersionParts pb = split_version(b);
    // Epochs are at most nine digits (valid_debian_version), so they compare as numbers.
    uint64_t ea = pa.epoch.empty() ? 0 : parse_unsigned_decimal(pa.epoch).value_or(0);
    uint64_t eb = pb.epoch.empty() ? 0 : parse_unsigned_decimal(pb.epoch).value_or(0);
    if (ea != eb) return ea < eb ? -1 : 1;
    if (int c = compare_part(pa.upstream, pb.upstream)) return c;
    return compare_part(pa.revision, pb.revision);
}

}  // namespace kroa
