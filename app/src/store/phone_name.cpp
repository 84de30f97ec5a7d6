#include "store/phone_name.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "store/names.hpp"

namespace kroa {

namespace {

constexpr std::size_t kNameChars = 30;

bool name_taken(std::string_view name, const std::vector<std::string>& others) {
    if (same_source(name, "PC")) return true;
    return std::any_of(others.begin(), others.end(),
                       [&](const std::string& o) { return same_source(name, o); });
}

}  // namespace

std::string clean_phone_name(std::string_view text) {
    std::string name = safe_name(text, kNameChars);
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

std::string distinct_phone_name(std::string_view cleaned, const std::vector<std::string>& others) {
    if (!name_taken(cleaned, others)) return std::string(cleaned);
    // Candidates differ in their last word (the number), so each taken name blocks at most
    // one of them and the loop ends.
    for (std::size_t k = 2;; ++k) {
        const std::string suffix = " " + std::to_string(k);
        const std::size_t room = kNameChars > suffix.size() ? kNameChars - suffix.size() : 0;
        std::string candidate = collect_limited_chars(cleaned, room) + suffix;
        if (!name_taken(candidate, others)) return candidate;
    }
}

}  // namespace kroa
