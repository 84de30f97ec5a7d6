// An upload by the accepted phone: the input is the rest of a PUT /v1/fisier request after
// its path (query, more headers, the blank line and the body), so every input reaches the
// upload: its head, its body written to the staging file, the hash check and the filing.
#include "phone_world.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    if (size == 0) return 0;
    fuzz::PhoneWorld w;
    std::string sent(1, static_cast<char>(data[0]));  // the read size
    sent += "PUT /v1/fisier?";
    sent += fuzz::bytes(data + 1, size - 1).substr(0, std::string_view::npos);
    // The phone's headers go after the request line.
    const std::size_t line_end = sent.find("\r\n");
    if (line_end == std::string::npos) return 0;
    sent.insert(line_end + 2, "X-Kroa-Device: " + std::string(fuzz::kPhoneId) + "\r\nX-Kroa-Key: " + std::string(fuzz::kPhoneKey) + "\r\n");
    fuzz::PieceStream stream(reinterpret_cast<const uint8_t*>(sent.data()), sent.size());
    const std::optional<HttpRequest> req = w.serve(stream);
    w.check(req, stream.written);
    return 0;
}
