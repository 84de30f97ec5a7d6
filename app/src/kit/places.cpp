#include "kit/places.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/json.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/paths.hpp"

namespace kroa {

namespace {

// The register is a short list; anything far larger is not one Kroa wrote.
constexpr std::size_t kMaxRegisterBytes = 16u << 20;

std::string one_field(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == ';' || c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

Result<std::string> kits_folder() {
    Result<std::string> documents = user_documents_dir();
    if (!documents) return err(documents.error());
    return join_path(*documents, "Kroa-Kituri");
}

Status append_places_register(const std::string& folder, const PlaceRow& row) {
    const std::string path = join_path(folder, "locuri.csv");
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return err(os_error_text(errno));
    const std::string line = one_field(row.data) + ";" + one_field(row.loc) + ";" + row.adresa + "\n";
    Status st = write_all_fd(fd, existed ? line : std::string(kPlacesHeader) + "\n" + line);
    if (::close(fd) != 0 && st) return err(os_error_text(errno));
    return st;
}

std::vector<PlaceRow> parse_places_register(std::string_view text) {
    std::vector<PlaceRow> rows;
    bool first = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            continue;
        }
        std::string_view fields[3];
        std::size_t n = 0;
        std::string_view rest = line;
        while (n < 3) {
            std::size_t bar = rest.find(';');
            fields[n++] = rest.substr(0, bar);
            if (bar == std::string_view::npos) break;
            rest = rest.substr(bar + 1);
        }
        if (n < 3) continue;
        rows.push_back(PlaceRow{std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
    }
    return rows;
}

std::vector<PlaceRow> read_places_register(const std::string& folder) {
    Result<std::string> text = read_whole_file(join_path(folder, "locuri.csv"), nullptr, kMaxRegisterBytes + 1);
    if (!text || text->size() > kMaxRegisterBytes || !valid_utf8(*text)) return {};
    return parse_places_register(*text);
}

std::string places_to_json(const std::vector<PlaceRow>& rows) {
    TextJson list = TextJson::array();
    for (const PlaceRow& r : rows) {
        TextJson o = TextJson::object();
        o["data"] = r.data;
        o["loc"] = r.loc;
        o["adresa"] = r.adresa;
        list.push_back(std::move(o));
    }
    return dump_compact(list);
}

}  // namespace kroa
