// POST /api/intra's body as the web page server reads it: the head, then at most the
// sign-in's limit of body bytes (in reads of any size) as one JSON object's name and password.
#include "base/text.hpp"
#include "fuzz_stream.hpp"
#include "server/connection.hpp"
#include "web/web_sessions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    fuzz::PieceStream stream(data, size);
    std::optional<HeadBytes> head = read_head(stream);
    if (!head) return 0;
    std::optional<HttpRequest> req = parse_request_head(head->head);
    if (!req) return 0;
    BodyReader body(std::move(head->rest), stream);
    const std::optional<LoginForm> form = read_login_body(*req, body);
    if (!form) return 0;
    fuzz::require(req->content_length > 0 && req->content_length <= kLoginBodyLimit, "a sign-in body is 1..4096 bytes");
    fuzz::require(body.delivered() == req->content_length, "exactly the announced body is read");
    for (const std::string* s : {&form->utilizator, &form->parola})
        fuzz::require(valid_utf8(*s), "a name or password is valid UTF-8");
    return 0;
}
