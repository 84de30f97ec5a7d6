// A phone's request as its connection reads it: the head up to the blank line (in reads of
// any size), its parsing, a body of at most the hello's size, the drain and the reply.
#include <algorithm>

#include "fuzz_stream.hpp"
#include "server/connection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    if (size == 0) return 0;
    fuzz::PieceStream stream(data, size);
    bool handled = false;
    const bool answered = serve_request(stream, "192.168.1.40", [&](const HttpRequest& req, BodyReader& body, const std::string&) {
        handled = true;
        fuzz::require(req.path.find('?') == std::string::npos, "the path ends at the first '?'");
        for (const auto& [name, value] : req.headers)
            fuzz::require(std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
                          "header names are lower-cased");
        auto whole = read_request_body(req, body, 65'536);
        if (whole) fuzz::require(whole->size() == req.content_length, "a body read whole is as long as announced");
        return HttpReply{200, whole ? std::string("{}") : std::string()};
    });
    fuzz::require(answered || !handled, "a handled request is answered");
    // A head with a spaced or folded header line is refused before any handler runs.
    if (answered)
        fuzz::require(stream.written.starts_with(handled ? "HTTP/1.1 200 " : "HTTP/1.1 400 "),
                      "the reply starts with its status line");
    return 0;
}
