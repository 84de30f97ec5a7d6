// The phone protocol's routes under /v1/ and the connection body that serves them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "server/connection.hpp"
#include "server/phone_server.hpp"
#include "store/records.hpp"

namespace kroa {

// What every route handler gets of its request.
struct RouteCall {
    const HttpRequest& req;
    BodyReader& body;
    const std::string& peer_ip;
};

// Serves one accepted phone connection and closes it.
void phone_connection(const std::shared_ptr<PhoneServer>& server, UniqueFd fd);

// Picks the route by exact method and path (the query plays no part) and checks the device
// headers of the routes that need an accepted phone.
HttpReply route_phone_request(PhoneServer& server, const HttpRequest& req, BodyReader& body,
                              const std::string& peer_ip);

// The accepted phone named by the first x-kroa-device and x-kroa-key headers.
std::optional<Device> authenticate_request(PhoneServer& server, const HttpRequest& req);

// The handlers.
HttpReply ping_reply(PhoneServer& server);
HttpReply phone_hello(PhoneServer& server, const RouteCall& call);
HttpReply levels_upload(PhoneServer& server, const RouteCall& call, const Device& phone);
HttpReply upload_status(PhoneServer& server, const RouteCall& call);
HttpReply upload_chunk(PhoneServer& server, const RouteCall& call, const Device& phone);

}  // namespace kroa
