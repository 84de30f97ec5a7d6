// A PUT /v1/fisier head: the checks made before any file is touched, and the file name the
// phone's own name for the recording becomes.
#include <ctime>

#include "fuzz_check.hpp"
#include "server/phone_routes.hpp"
#include "store/filing.hpp"
#include "support/clock_fake.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    auto req = parse_request_head(fuzz::bytes(data, size));
    if (!req) return 0;
    const test_support::FakeClock clock;
    auto head = read_chunk_head(*req, clock);
    const auto* h = std::get_if<ChunkHead>(&head);
    if (!h) return 0;
    // The hash names the staging file: it must never carry a path.
    fuzz::require(h->sha256.size() == 64 && h->sha256.find_first_not_of("0123456789abcdef") == std::string::npos,
                  "the staging file's hash is 64 lower-case hex digits");

    std::tm local{};
    local.tm_hour = 7;
    local.tm_min = 5;
    local.tm_sec = 9;
    const std::string base = phone_recording_name(local, "Telefon", h->name);
    fuzz::require(fuzz::single_safe_component(base), "a recording's name is one safe folder entry");
    for (unsigned k : {1u, 2u, 1000u}) {
        const std::string numbered = numbered_name(base, k);
        fuzz::require(numbered.size() <= kMaxNameBytes, "a numbered name fits the system's limit");
        fuzz::require(fuzz::single_safe_component(numbered), "a numbered name is one safe folder entry");
    }
    return 0;
}
