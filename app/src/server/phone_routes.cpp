#include "server/phone_routes.hpp"

#include "store/json.hpp"

namespace kroa {

void phone_connection(const std::shared_ptr<PhoneServer>& server, UniqueFd fd) {
    serve_tls_connection(
        std::move(fd), server->tls_config.get(),
        [&](const HttpRequest& req, BodyReader& body, const std::string& peer) {
            return route_phone_request(*server, req, body, peer);
        },
        server->connection);
}

HttpReply ping_reply(PhoneServer& server) {
    std::string pc = server.status.lock()->pc;
    TextJson v;
    v["app"] = "Kroa";
    v["pc"] = pc;
    v["versiune"] = KROA_VERSION;
    return HttpReply{200, dump_compact(v)};
}

HttpReply route_phone_request(PhoneServer& server, const HttpRequest& req, BodyReader&, const std::string&) {
    if (req.method == "GET" && req.path == "/v1/ping") return ping_reply(server);
    return http_reply_error(404, "necunoscut");
}

}  // namespace kroa
