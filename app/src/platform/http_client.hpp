// One HTTPS request with its answer read into memory (libcurl). The server's certificate is
// always checked, against the system's store or, for tests, a CA file of their own; every
// transfer has a size cap and time limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kroa {

struct HttpsRequest {
    std::string method = "GET";    // GET, POST or PUT
    std::string url;               // https only, also for redirects
    std::vector<std::string> headers;  // "Name: value" lines sent beside the user agent
    std::optional<std::string> body;   // sent after the head when given
    bool follow_redirects = true;
    std::string user_agent;
    std::string ca_file;     // empty: the system's store
    std::size_t max_bytes = 0;
    int64_t total_timeout_ms = 0;
    int64_t connect_timeout_ms = 30'000;
    // A transfer slower than 1 KiB/s for this long is given up.
    int64_t stall_timeout_ms = 60'000;
};

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// The error text of a body over max_bytes.
inline constexpr const char* kHttpTooLarge = "prea mare";

// The final answer after at most five redirects (none unless follow_redirects); a body over
// max_bytes gives kHttpTooLarge, any other failure the HTTP client's own text.
Result<HttpAnswer> http_send(const HttpsRequest& request);

// "404 Not Found"; a code without a standard reason reads "<code> <unknown status code>".
std::string http_status_text(long status);

}  // namespace kroa
