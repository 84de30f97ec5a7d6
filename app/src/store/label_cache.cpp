#include "store/label_cache.hpp"

#include "base/file_read.hpp"

namespace kroa {

LabelCache load_label_cache(const std::string& day_folder) {
    auto bytes = read_whole_file(day_folder + "/etichete.json");
    if (!bytes) return {};
    auto labels = read_label_map(*bytes);
    if (!labels) return {};
    return std::move(*labels);
}

std::vector<std::string> label_text(const Analiza& a) {
    auto count = [&](const char* category) -> uint32_t {
        auto it = a.g.find(category);
        return it == a.g.end() ? 0 : it->second[0];
    };
    std::vector<std::string> codes;
    if (a.conv >= 3) codes.emplace_back("conversatie");
    if (count("voce") >= 2) codes.emplace_back("voce");
    if (a.media >= 3) codes.emplace_back("tv_muzica");
    if (count("caine") >= 1) codes.emplace_back("caine");
    if (count("copil") >= 2) codes.emplace_back("copil");
    if (count("usa") >= 1) codes.emplace_back("usa");
    if (count("pisica") >= 1) codes.emplace_back("pisica");
    return codes;
}

}  // namespace kroa
