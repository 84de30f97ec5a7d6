// The fields of a browser's request head the web page reads itself: the query of its API
// routes (the day, a recording's or clip's path, a live source and its position) and the
// session cookie among the cookies. Both readers get the same bytes.
#include "base/text.hpp"
#include "fuzz_check.hpp"
#include "server/http.hpp"
#include "web/web_sessions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const std::string_view text = fuzz::bytes(data, size);

    for (std::string_view key : {"zi", "cale", "sursa", "dupa"}) {
        const std::optional<std::string> value = query_param(text, key);
        if (!value) continue;
        fuzz::require(text.find(std::string(key) + "=") != std::string_view::npos, "a value comes after its key");
        fuzz::require(valid_utf8(*value), "a query value is valid UTF-8");
        fuzz::require(value->size() <= 3 * text.size(), "a query value is no longer than its replaced bytes");
    }

    HttpRequest req;
    req.headers.emplace_back("cookie", std::string(text));
    req.headers.emplace_back("cookie", "kroa_sesiune=" + std::string(64, 'f'));
    const std::optional<std::string> token = session_cookie_value(req);
    if (token) {
        fuzz::require(token->size() == 64, "a session token is 64 bytes");
        fuzz::require(text.find(std::string(kSessionCookie) + "=" + *token) != std::string_view::npos,
                      "the token comes from the first cookie header");
    }
    return 0;
}
