#include "web/web_router.hpp"

#include "base/clock.hpp"
#include "base/embedded_files.hpp"
#include "server/socket_stream.hpp"
#include "store/web_accounts.hpp"
#include "web/web_api.hpp"
#include "web/web_origin.hpp"
#include "web/web_sessions.hpp"

namespace kroa {

namespace {

constexpr std::string_view kApiPrefix = "/api/";
// A small body no route read is taken off the socket before the close, so the close does
// not reset the connection under the reply.
constexpr uint64_t kWebDrainLimit = 64u << 10;
// How long a connection whose body was not wanted still takes off what arrives.
constexpr int64_t kUnwantedBodyLingerMs = 1000;
constexpr std::string_view kRobots = "User-agent: *\nDisallow: /\n";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

constexpr std::string_view kIndex = "/index.html";

std::string_view page_file_bytes(std::string_view path) {
    for (const EmbeddedFile& f : page_folder_files())
        if (f.path == path) return f.bytes;
    return {};
}

}  // namespace

std::string web_index_html(std::string_view index_html) {
    std::string s(index_html);
    replace_all(s, "<script type=\"module\" src=\"app.js\"></script>",
                "<script src=\"web.js\"></script><script type=\"module\" src=\"app.js\"></script>");
    replace_all(s, "<head>", "<head>\n<meta name=\"robots\" content=\"noindex, nofollow\">");
    return s;
}

WebReply web_router(WebState& web, const HttpRequest& req, BodyReader& body) {
    const std::string& m = req.method;
    const std::string& path = req.path;
    if (req.malformed) return web_error_reply(400, kBadHeadText);
    const uint16_t port = web.status.lock()->port;
    if (!web_request_host_allowed(req, port, tunnel_host_name(settings_snapshot(*web.store).tunel_adresa)))
        return web_error_reply(421, "gazda necunoscuta");
    if (m == "POST" && (path == "/api/iesi" || path == "/api/intra") && !web_post_from_page(req))
        return web_error_reply(403, "cerere straina");
    if (m == "POST" && path == "/api/iesi") return web_logout(web, req);
    if (m == "POST" && path == "/api/intra") return web_login(web, req, body);
    if (m == "GET") {
        if (path == "/" || path == kIndex)
            return web_send_file(page_content_type(kIndex), web_index_html(page_file_bytes(kIndex)));
        for (const EmbeddedFile& f : page_folder_files())
            if (path == f.path) return web_send_file(page_content_type(f.path), f.bytes);
        if (path == "/robots.txt") return web_send_file("text/plain", kRobots);
        if (path == "/api/eu") return web_probe(web, req);
    }
    if (path.compare(0, kApiPrefix.size(), kApiPrefix) != 0) return web_error_reply(404, "necunoscut");
    std::optional<std::string> user = web_session_user(web, req);
    if (!user) return web_error_reply(401, "neautentificat");
    if (m != "GET") return web_error_reply(405, "doar citire");
    return web_api(web, std::string_view(path).substr(kApiPrefix.size()), req,
                   web_account_sources(*web.store, *user));
}

void web_connection(WebState& web, ByteStream& stream, const HeadDone& head_done) {
    std::optional<HeadBytes> head = read_head(stream);
    if (!head) return;
    stream.set_read_deadline(0);  // the body has a deadline of its own
    if (head_done) head_done();
    std::optional<HttpRequest> req = parse_request_head(head->head);
    if (!req) return;
    BodyReader body(std::move(head->rest), stream, web.whole_body_ms);
    WebReply reply = web_router(web, *req, body);
    if (!reply.body_unwanted) drain_body(*req, body, kWebDrainLimit);
    // Write failures change nothing: the connection closes either way.
    (void)write_web_reply(stream, reply);
    if (reply.body_unwanted) {
        // The peer has its answer and the end of the stream now; what it sent meanwhile is
        // taken off for a moment, so the close does not reset the reply away.
        stream.end_writing();
        stream.set_read_deadline(monotonic_ms() + kUnwantedBodyLingerMs);
        char scratch[kDrainReadSize];
        for (uint64_t dropped = 0; dropped < kWebDrainLimit;) {
            long r = stream.read_some(scratch, sizeof scratch);
            if (r <= 0) break;
            dropped += static_cast<uint64_t>(r);
        }
    }
}

void web_connection_thread(WebState& web, UniqueFd fd, const HeadDone& head_done) {
    set_socket_timeouts(fd.get(), web.io_read_ms, web.io_write_ms);
    SocketStream stream(std::move(fd));
    // The whole head must come within the deadline, however slowly it trickles in.
    if (web.head_deadline_ms > 0) stream.set_read_deadline(monotonic_ms() + web.head_deadline_ms);
    web_connection(web, stream, head_done);
}

}  // namespace kroa
