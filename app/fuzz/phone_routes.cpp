// A phone's request as its connection serves it (in reads of any size): routing, the device
// headers, hello, level reports, "have" and uploads, against a store with one accepted phone
// (its id and key are in the dictionary and the seeds).
#include "phone_world.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    fuzz::PhoneWorld w;
    fuzz::PieceStream stream(data, size);
    const std::optional<HttpRequest> req = w.serve(stream);
    w.check(req, stream.written);
    return 0;
}
