// The phone protocol's routes under /v1/ and the connection body that serves them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "server/connection.hpp"
#include "server/phone_server.hpp"
#include "store/records.hpp"
#include "store/register.hpp"

namespace kroa {

// What every route handler gets of its request.
struct RouteCall {
    const HttpRequest& req;
    BodyReader& body;
    const std::string& peer_ip;
};

// Serves one accepted phone connection and closes it; head_done runs once the handshake and
// the head are through.
void phone_connection(const std::shared_ptr<PhoneServer>& server, UniqueFd fd, const HeadDone& head_done = {});

// Picks the route by exact method and path (the query plays no part) and checks the device
// headers of the routes that need an accepted phone.
HttpReply route_phone_request(PhoneServer& server, const HttpRequest& req, BodyReader& body,
                              const std::string& peer_ip);

// The accepted phone named by the first x-kroa-device and x-kroa-key headers.
std::optional<Device> authenticate_request(PhoneServer& server, const HttpRequest& req);

// A hello's body as the phone sent it: the error is the 400 reply's text ("json gresit",
// "id sau cheie invalide").
Result<Hello> read_hello(std::string_view body, const std::string& peer_ip);

// What a PUT /v1/fisier head says, read before any file is touched.
struct ChunkHead {
    std::string sha256;  // 64 lower-case hex digits
    uint64_t offset = 0;
    uint64_t announced = 0;  // the whole recording's size
    std::string name;        // the phone's own file name, decoded
    int64_t time_ms = 0;
};
// The head's values, or the reply that refuses it.
std::variant<ChunkHead, HttpReply> read_chunk_head(const HttpRequest& req, const Clock& clock);

// The handlers.
HttpReply ping_reply(PhoneServer& server);
HttpReply phone_hello(PhoneServer& server, const RouteCall& call);
HttpReply levels_upload(PhoneServer& server, const RouteCall& call, const Device& phone);
HttpReply upload_status(PhoneServer& server, const RouteCall& call);
HttpReply upload_chunk(PhoneServer& server, const RouteCall& call, const Device& phone);

}  // namespace kroa
