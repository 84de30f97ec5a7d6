#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "support/temp_dir.hpp"
#include "tunnel/client_log.hpp"

namespace kroa {
namespace {

// GCC 12 at -O2 and above warns that the table's strings "may be used uninitialized" when it
// is destroyed: a false alarm about the unwinding path that breaks the Release build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(TunnelClientLog, LinesMoveTheStatus) {
    const std::string long_message(350, 'x');
    const std::string long_wide = "é" + std::string(299, 'y') + "z";  // 301 characters, 302 bytes
    struct Case {
        const char* name;
        TunnelStatus before;
        std::string line;
        TunnelStatus after;
    };
    const Case cases[] = {
        {"registration", {true, false, "old"}, "2024-05-01T10:00:00Z INF Registered tunnel connection connIndex=0",
         {true, true, ""}},
        {"error line", {true, false, ""}, "2024-05-01T10:00:00Z ERR failed to dial  ", {true, false, "failed to dial"}},
        {"error after the connection", {true, true, ""}, "t ERR lost it", {true, true, "lost it"}},
        {"registration wins over an error mark", {true, false, "x"}, "t ERR Registered tunnel connection",
         {true, true, ""}},
        {"message cut to 300 characters", {}, "t ERR " + long_message, {false, false, std::string(300, 'x')}},
        {"characters, not bytes", {}, "t ERR " + long_wide, {false, false, "é" + std::string(299, 'y')}},
        {"mark at the start", {}, " ERR at start", {false, false, "at start"}},
        {"no third part", {}, "x ERR", {false, false, ""}},
        {"mark without blanks around", {}, "t ERROR not an error line", {false, false, ""}},
        {"lower case", {}, "t err no", {false, false, ""}},
        {"ordinary line", {true, true, "kept"}, "2024 INF Starting tunnel", {true, true, "kept"}},
        {"empty line", {true, false, "kept"}, "", {true, false, "kept"}},
    };
    for (const Case& c : cases) {
        TunnelStatus s = c.before;
        apply_client_line(s, c.line);
        EXPECT_EQ(s, c.after) << c.name;
    }
}
#pragma GCC diagnostic pop

TEST(TunnelClientLog, BytesBecomeLines) {
    const std::string huge(kTunnelLineBytes + 10, 'h');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"two lines", {"a\nb\n"}, {"a", "b"}},
        {"CRLF", {"a\r\nb\r\n"}, {"a", "b"}},
        {"a lone CR stays", {"a\rb\n"}, {"a\rb"}},
        {"split across reads", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
        {"CR and LF in different reads", {"a\r", "\n"}, {"a"}},
        {"empty lines", {"\n\n"}, {"", ""}},
        {"last line without an end", {"a\nrest"}, {"a", "rest"}},
        {"bad UTF-8 replaced", {"ok \xff\xfe\n"}, {"ok \xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"a character split across reads", {"\xC3", "\xA9\n"}, {"é"}},
        {"an endless line is cut", {huge + "\n"}, {std::string(kTunnelLineBytes, 'h'), std::string(10, 'h')}},
    };
    for (const Case& c : cases) {
        LineSplitter s;
        std::vector<std::string> got;
        for (const std::string& p : c.pieces)
            for (std::string& l : s.feed(p)) got.push_back(std::move(l));
        for (std::string& l : s.finish()) got.push_back(std::move(l));
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

// One reader over a pipe whose writer sends `out` from its own thread (so more than the
// pipe holds may be sent), the log in a temporary folder.
struct ReaderRun {
    test_support::TempDir dir;
    const std::string log = (dir / "tunel.log").string();
    const std::string token = "eyJhIjoiMTIzNDU2Nzg5MCJ9secret";
    std::shared_ptr<Guarded<TunnelStatus>> status = std::make_shared<Guarded<TunnelStatus>>("status");
    int pipe_fds[2] = {-1, -1};
    int log_fd = -1;

    void run(const std::string& out) {
        ASSERT_EQ(::pipe(pipe_fds), 0);
        log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        std::thread writer([&] {
            for (std::size_t done = 0; done < out.size();) {
                ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(pipe_fds[1]);
        });
        tunnel_log_reader(log_fd, pipe_fds[0], status, token, std::make_shared<StopFlag>());
        writer.join();
    }
};

TEST(TunnelClientLog, ReaderWritesTheLogAndHidesTheToken) {
    ReaderRun r;
    r.run("t INF starting\r\nt ERR bad token " + r.token + "\nt INF Registered tunnel connection\nlast");
    EXPECT_EQ(test_support::read_file(r.log),
              "t INF starting\nt ERR bad token [token]\nt INF Registered tunnel connection\nlast\n");
    EXPECT_EQ(r.status->copy(), (TunnelStatus{false, true, ""}));
    // Both descriptors are closed by the reader.
    EXPECT_EQ(::fcntl(r.pipe_fds[0], F_GETFD), -1);
    EXPECT_EQ(::fcntl(r.log_fd, F_GETFD), -1);
}

TEST(TunnelClientLog, ATokenAcrossTheCutOfALongLineIsHiddenToo) {
    ReaderRun r;
    // The line is cut 10 bytes into the token.
    r.run("t ERR " + std::string(kTunnelLineBytes - 16, 'x') + r.token + " end\nt INF next " + r.token + "\n");
    std::string written = test_support::read_file(r.log);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3);
    std::erase(written, '\n');
    EXPECT_EQ(written.find(r.token.substr(0, 10)), std::string::npos);
    EXPECT_EQ(written.find(r.token.substr(10)), std::string::npos);
    EXPECT_TRUE(written.ends_with("[token] endt INF next [token]")) << written.substr(written.size() - 60);
}

TEST(TunnelClientLog, AStoppedReaderOnlyDrains) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    auto status = std::make_shared<Guarded<TunnelStatus>>("status");
    auto stop = std::make_shared<StopFlag>();
    stop->request_stop();
    const std::string out = "t ERR from an old client\n";
    ASSERT_EQ(::write(p[1], out.data(), out.size()), static_cast<ssize_t>(out.size()));
    ::close(p[1]);
    tunnel_log_reader(-1, p[0], status, "", stop);
    EXPECT_EQ(status->copy(), TunnelStatus{});
}

TEST(TunnelClientLog, ARunHearsOnlyItsOwnClient) {
    // The shared status still shows what an earlier client said; the run's own record starts
    // empty, hides the token too, and is complete once the client's output has ended.
    struct Case {
        std::string out;
        std::string own;
    };
    const std::string token = "eyJhIjoiMTIzNDU2Nzg5MCJ9secret";
    const Case cases[] = {
        {"", ""},
        {"t INF starting\n", ""},
        {"t ERR first\nt ERR second " + token + "\n", "second [token]"},
        {"t ERR lost\nt INF Registered tunnel connection\n", ""},
        {"t INF Registered tunnel connection\nt ERR last words", "last words"},
    };
    for (const Case& c : cases) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        auto status = std::make_shared<Guarded<TunnelStatus>>("status");
        status->lock()->eroare = "from an earlier client";
        auto lines = std::make_shared<ClientLines>();
        std::thread reader(tunnel_log_reader, -1, p[0], status, token, std::make_shared<StopFlag>(), lines);
        ASSERT_EQ(::write(p[1], c.out.data(), c.out.size()), static_cast<ssize_t>(c.out.size()));
        ::close(p[1]);
        EXPECT_EQ(lines->last_error(60'000), c.own) << c.out;
        reader.join();
    }
}

}  // namespace
}  // namespace kroa
