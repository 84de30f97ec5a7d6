// The phone protocol's routes under /v1/ and the connection body that serves them.
#pragma once

#include <memory>
#include <string>

#include "server/connection.hpp"
#include "server/phone_server.hpp"

namespace kroa {

// Serves one accepted phone connection and closes it.
void phone_connection(const std::shared_ptr<PhoneServer>& server, UniqueFd fd);

// Picks the route by exact method and path (the query plays no part).
HttpReply route_phone_request(PhoneServer& server, const HttpRequest& req, BodyReader& body,
                              const std::string& peer_ip);

// {"app":"Kroa","pc":...,"versiune":...}
HttpReply ping_reply(PhoneServer& server);

}  // namespace kroa
