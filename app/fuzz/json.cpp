// The strict JSON reader every record and every phone message goes through.
#include "base/json.hpp"
#include "fuzz_check.hpp"

namespace {

int depth(const kroa::JsonValue& v) {
    int d = 0;
    for (const auto& item : v.items()) d = std::max(d, depth(item));
    for (const auto& [name, member] : v.members()) d = std::max(d, depth(member));
    return v.kind() == kroa::JsonKind::Array || v.kind() == kroa::JsonKind::Object ? d + 1 : d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const std::string_view text = fuzz::bytes(data, size);
    auto v = parse_json_strict(text);
    if (!v) return 0;
    // Stricter than the general reader, never looser.
    fuzz::require(nlohmann::json::accept(text), "what the strict reader takes is JSON");
    fuzz::require(depth(*v) <= kJsonMaxDepth, "nesting stays within the limit");
    fuzz::require(json_value_from(nlohmann::json::parse(text)).ok(), "the same value held by nlohmann reads too");
    return 0;
}
