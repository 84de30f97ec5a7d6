#include <gtest/gtest.h>

#include <string>

#include "platform/http_client.hpp"
#include "support/https_fake.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

// Every field of the request reaches the server; each holds text long enough to live on the
// heap, so a request the sanitizers see freed only in part fails here too.
TEST(PlatformHttpClient, SendsEveryFieldOfTheRequest) {
    test_support::TempDir dir;
    test_support::HttpsFake https{dir.path()};
    https.set("/a-long-path-for-the-request", {201, std::string(100, 'r'), ""});
    const std::string body(300, 'b');
    {
        HttpsRequest request;
        request.method = "POST";
        request.url = https.url("/a-long-path-for-the-request");
        request.headers = {"X-Kroa-First: " + std::string(40, '1'), "X-Kroa-Second: " + std::string(40, '2')};
        request.body = body;
        request.user_agent = "kroa-test-agent/" + std::string(40, 'u');
        request.ca_file = https.ca_file();
        request.max_bytes = 1000;
        request.total_timeout_ms = 20'000;
        Result<HttpAnswer> answer = http_send(request);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->status, 201);
        EXPECT_EQ(answer->body, std::string(100, 'r'));
    }
    auto calls = https.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "POST");
    EXPECT_EQ(calls[0].target, "/a-long-path-for-the-request");
    EXPECT_EQ(calls[0].headers["x-kroa-first"], std::string(40, '1'));
    EXPECT_EQ(calls[0].headers["x-kroa-second"], std::string(40, '2'));
    EXPECT_EQ(calls[0].headers["user-agent"], "kroa-test-agent/" + std::string(40, 'u'));
    EXPECT_EQ(calls[0].body, body);
}

}  // namespace
}  // namespace kroa
