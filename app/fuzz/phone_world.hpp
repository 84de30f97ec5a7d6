// What the phone route targets share: a fresh store with one accepted phone, a phone's
// request served as its connection does (without TLS), and the checks on what it left behind.
#pragma once

#include <filesystem>
#include <set>

#include "base/sha256.hpp"
#include "fuzz_stream.hpp"
#include "server/phone_routes.hpp"
#include "store/filing.hpp"
#include "store/settings_changes.hpp"
#include "support/day_fixture.hpp"
#include "support/phone_test_support.hpp"

namespace kroa::fuzz {

inline constexpr std::string_view kPhoneId = "tel-00000001";
inline constexpr std::string_view kPhoneKey = "cheie-secreta-00001";

// Made anew for every input: an upload or a hello changes the register and the inbox.
struct PhoneWorld {
    test_support::TempStore tmp;
    PhoneServer server;
    std::filesystem::path inbox = tmp.root / "Kroa";

    PhoneWorld() {
        if (!set_inbox(*tmp.store, inbox.string())) std::abort();
        server.store = tmp.store;
        server.clock = tmp.clock;
        server.live_state = new_live_state(tmp.clock);
        server.on_new_phone = [](const std::string&) {};
        server.status.lock()->pc = "Birou";
        Hello h;
        h.id = std::string(kPhoneId);
        h.key = std::string(kPhoneKey);
        h.nume = "Bucatarie";
        if (register_phone(*tmp.store, h, *tmp.clock).refusal != HelloRefusal::None) std::abort();
        if (!set_device_state(*tmp.store, h.id, DeviceStatus::acceptat)) std::abort();
    }

    // Serves `stream` as one connection; the request as it was routed, when it was.
    std::optional<HttpRequest> serve(PieceStream& stream) {
        std::optional<HttpRequest> routed;
        serve_request(stream, "192.168.1.40", [&](const HttpRequest& req, BodyReader& body, const std::string& peer) {
            routed = req;
            return route_phone_request(server, req, body, peer);
        });
        return routed;
    }

    // The checks every phone request must pass, given the request that was routed.
    void check(const std::optional<HttpRequest>& req, const std::string& written) {
        // Only the phone's own id and key open the routes of an accepted phone.
        if (req) {
            const bool device_route = (req->method == "POST" && req->path == "/v1/niveluri") ||
                                      (req->method == "GET" && req->path == "/v1/have") ||
                                      (req->method == "PUT" && req->path == "/v1/fisier");
            const std::string* id = req->header("x-kroa-device");
            const std::string* key = req->header("x-kroa-key");
            const bool known = id && key && *id == kPhoneId && *key == kPhoneKey;
            if (device_route)
                require(written.starts_with("HTTP/1.1 401 ") != known, "a device route is open to the phone's key only");
        }
        // Nothing is written outside the data folder and the inbox; every recording filed
        // has the bytes whose hash the phone announced.
        std::set<std::string> top;
        for (const auto& e : std::filesystem::directory_iterator(tmp.root)) top.insert(e.path().filename().string());
        require(top == std::set<std::string>{"date", "Kroa"} || top == std::set<std::string>{"date"},
                "nothing is written beside the data folder and the inbox");
        if (!std::filesystem::exists(inbox)) return;
        const std::optional<std::string> announced = req ? query_param(req->query, "sha256") : std::nullopt;
        // An upload's staging file is left only when the answer was "partial", and then holds
        // the bytes that answer counts, fewer than announced; a refused or filed upload leaves none.
        const std::filesystem::path staging = inbox / kStagingFolder;
        if (std::filesystem::exists(staging))
            for (const auto& e : std::filesystem::directory_iterator(staging)) {
                require(announced && e.path().filename() == *announced + ".part", "a staging file is named by the announced hash");
                const std::string* size = req->header("x-kroa-marime");
                const std::optional<uint64_t> whole = size ? parse_unsigned_decimal(*size) : std::nullopt;
                const std::string primit = "\"primit\":" + std::to_string(e.file_size());
                require(written.starts_with("HTTP/1.1 200 ") && written.find("\"stare\":\"partial\"") != std::string::npos &&
                            (written.find(primit + ",") != std::string::npos || written.find(primit + "}") != std::string::npos),
                        "a staging file is left only by a partial upload, as large as its answer says");
                require(whole && e.file_size() < *whole, "a staging file holds less than the announced size");
            }
        for (auto it = std::filesystem::recursive_directory_iterator(inbox); it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->path().filename() == ".kroa-partial") {
                it.disable_recursion_pending();
                continue;
            }
            // The phone's level log of a day is not a recording.
            if (!it->is_regular_file() || it->path().filename().string().starts_with("niveluri_")) continue;
            require(announced && sha256_hex(test_support::read_file(it->path())) == *announced,
                    "a filed recording has the announced hash");
            require(written.starts_with("HTTP/1.1 200 "), "a recording is filed only with a 200");
        }
    }
};

}  // namespace kroa::fuzz
