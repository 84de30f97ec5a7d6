#include "server/phone_routes.hpp"

#include "base/json.hpp"
#include "store/register.hpp"

namespace kroa {

namespace {

struct PhoneRoute {
    const char* method;
    const char* path;
    HttpReply (*open)(PhoneServer&, const RouteCall&);                       // no device needed
    HttpReply (*device)(PhoneServer&, const RouteCall&, const Device& phone);  // an accepted phone
};

HttpReply ping_route(PhoneServer& server, const RouteCall&) { return ping_reply(server); }
HttpReply have_route(PhoneServer& server, const RouteCall& call, const Device&) {
    return upload_status(server, call);
}

constexpr PhoneRoute kRoutes[] = {
    {"GET", "/v1/ping", ping_route, nullptr},
    {"POST", "/v1/hello", phone_hello, nullptr},
    {"POST", "/v1/niveluri", nullptr, levels_upload},
    {"GET", "/v1/have", nullptr, have_route},
    {"PUT", "/v1/fisier", nullptr, upload_chunk},
};

}  // namespace

void phone_connection(const std::shared_ptr<PhoneServer>& server, UniqueFd fd, const HeadDone& head_done) {
    serve_tls_connection(
        std::move(fd), server->tls_config.get(),
        [&](const HttpRequest& req, BodyReader& body, const std::string& peer) {
            return route_phone_request(*server, req, body, peer);
        },
        server->connection, head_done);
}

HttpReply route_phone_request(PhoneServer& server, const HttpRequest& req, BodyReader& body,
                              const std::string& peer_ip) {
    const RouteCall call{req, body, peer_ip};
    for (const PhoneRoute& r : kRoutes) {
        if (req.method != r.method || req.path != r.path) continue;
        if (r.open) return r.open(server, call);
        auto phone = authenticate_request(server, req);
        if (!phone) return http_reply_error(401, "neautorizat");
        return r.device(server, call, *phone);
    }
    return http_reply_error(404, "necunoscut");
}

std::optional<Device> authenticate_request(PhoneServer& server, const HttpRequest& req) {
    const std::string* id = req.header("x-kroa-device");
    const std::string* key = req.header("x-kroa-key");
    if (!id || !key) return std::nullopt;
    return authenticate_device(*server.store, *id, *key);
}

HttpReply ping_reply(PhoneServer& server) {
    std::string pc = server.status.lock()->pc;
    TextJson v;
    v["app"] = "Kroa";
    v["pc"] = pc;
    v["versiune"] = KROA_VERSION;
    return HttpReply{200, dump_compact(v)};
}

}  // namespace kroa
