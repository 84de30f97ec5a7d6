// The register of places made, locuri.csv, which the user may edit by hand.
#include "fuzz_check.hpp"
#include "kit/places.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    std::string_view text = fuzz::bytes(data, size);
    std::vector<PlaceRow> rows = parse_places_register(text);
    for (const PlaceRow& r : rows)
        fuzz::require(r.data.find('\n') == std::string::npos && r.loc.find(';') == std::string::npos &&
                          r.adresa.find('\n') == std::string::npos,
                      "a row holds no line feed and its first fields no separator");
    // The list the page gets is JSON whatever bytes the file held.
    fuzz::require(!places_to_json(rows).empty(), "the list is written");
    return 0;
}
