// An answer of the Cloudflare API, read as its envelope: the result, or a "cf|" text.
#include "cloudflare_api/cf_client.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    if (size < 2) return 0;
    // The first two bytes pick the status, as any server may send.
    const long status = 100 + (data[0] << 8 | data[1]) % 500;
    auto answer = read_cf_answer(status, fuzz::bytes(data + 2, size - 2));
    if (!answer) {
        fuzz::require(answer.error().starts_with("cf|"), "every failure is a cf| text");
        return 0;
    }
    // Fields the place commands read never throw, whatever the result holds.
    (void)json_text_field(*answer, "id");
    if (answer->kind() == JsonKind::Array)
        for (const JsonValue& item : answer->items()) (void)json_text_field(item, "name");
    return 0;
}
