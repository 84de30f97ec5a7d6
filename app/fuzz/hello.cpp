// The body of POST /v1/hello as the phone server reads it.
#include "fuzz_check.hpp"
#include "server/phone_routes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    auto hello = read_hello(fuzz::bytes(data, size), "192.168.1.40");
    if (!hello) return 0;
    fuzz::require(hello->id.size() >= 8 && hello->id.size() <= 100, "an id is 8 to 100 bytes");
    fuzz::require(hello->key.size() >= 16 && hello->key.size() <= 200, "a key is 16 to 200 bytes");
    fuzz::require(hello->ip == "192.168.1.40", "the address is the peer's, never the message's");
    return 0;
}
