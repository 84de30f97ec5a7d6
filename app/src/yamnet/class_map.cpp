#include "yamnet/class_map.hpp"

extern "C" const char kroa_yamnet_class_map_start[];
extern "C" const char kroa_yamnet_class_map_end[];

namespace kroa {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string display_name(std::string_view line) {
    const std::size_t first = line.find(',');
    if (first == std::string_view::npos) return {};
    const std::size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos) return {};
    std::string_view name = line.substr(second + 1);
    while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    while (!name.empty() && name.front() == '"') name.remove_prefix(1);
    while (!name.empty() && name.back() == '"') name.remove_suffix(1);
    return std::string(name);
}

}  // namespace

std::string_view embedded_class_map() {
    return {kroa_yamnet_class_map_start,
            static_cast<std::size_t>(kroa_yamnet_class_map_end - kroa_yamnet_class_map_start)};
}

std::vector<std::string> parse_class_names(std::string_view csv) {
    std::vector<std::string> names;
    bool header = true;
    while (!csv.empty()) {
        const std::size_t nl = csv.find('\n');
        std::string_view line = csv.substr(0, nl);
        csv.remove_prefix(nl == std::string_view::npos ? csv.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (header) {
            header = false;
            continue;
        }
        names.push_back(display_name(line));
    }
    return names;
}

const std::vector<std::string>& class_names() {
    static const std::vector<std::string> names = parse_class_names(embedded_class_map());
    return names;
}

}  // namespace kroa
