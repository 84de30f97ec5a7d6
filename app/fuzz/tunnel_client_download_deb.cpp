// A downloaded .deb (ar holding debian-binary, control.tar.* and data.tar.*): the client
// program taken out of its data archive, never more than the limit.
#include "fuzz_check.hpp"
#include "tunnel_client_download/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    constexpr std::size_t kLimit = 1 << 20;
    const Result<std::string> client = client_from_deb(fuzz::bytes(data, size), kLimit);
    if (client) {
        fuzz::require(client->size() <= kLimit, "the client is never larger than the limit");
    } else {
        fuzz::require(client.error() == "fisier ciudat" || client.error() == "prea mare", "a refusal is one of two words");
    }
    (void)is_x86_64_executable(client ? *client : fuzz::bytes(data, size));
    return 0;
}
