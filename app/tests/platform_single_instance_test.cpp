#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using test_support::TempDir;

// What the running instance received, for the test thread to wait on.
struct Received {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<std::string>> handovers;
    std::vector<std::string> cwds;

    InstanceServer::Handlers handlers() {
        InstanceServer::Handlers h;
        h.on_handover = [this](std::vector<std::string> args, std::string cwd) {
            std::lock_guard<std::mutex> l(mu);
            handovers.push_back(std::move(args));
            cwds.push_back(std::move(cwd));
            cv.notify_all();
        };
        h.on_call = [](std::string name, std::string args, std::function<void(InstanceReply)> reply) {
            if (name == "later") {
                // Answered from another thread, after the handler has returned.
                std::thread([reply] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    reply({InstanceReply::Kind::Bytes, std::string("\0\1\2", 3)});
                }).detach();
                return;
            }
            if (name == "fail") return reply({InstanceReply::Kind::Error, "nu|" + args});
            reply({InstanceReply::Kind::Json, "{\"name\":\"" + name + "\",\"args\":" + args + "}"});
        };
        return h;
    }
};

TEST(PlatformSingleInstance, OnlyTheFirstTakesTheLock) {
    TempDir dir;
    InstancePaths paths = instance_paths(dir.path(), "/unused");
    EXPECT_EQ(paths.socket, (dir / "com.dalvorn.kroa.sock").string());
    EXPECT_EQ(instance_paths("", dir.path()).lock, (dir / "com.dalvorn.kroa.lock").string());

    EXPECT_FALSE(instance_running(paths));
    {
        auto first = InstanceLock::take(paths);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_TRUE(first->held());
        EXPECT_TRUE(instance_running(paths));
        auto second = InstanceLock::take(paths);
        ASSERT_TRUE(second.ok());
        EXPECT_FALSE(second->held());
        EXPECT_TRUE(instance_running(paths)) << "a failed attempt must not drop the holder's lock";
    }
    EXPECT_FALSE(instance_running(paths));
    auto again = InstanceLock::take(paths);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->held());
}

TEST(PlatformSingleInstance, HandsOverArgumentsAndAnswersCalls) {
    TempDir dir;
    InstancePaths paths = instance_paths(dir.path(), "");
    auto lock = InstanceLock::take(paths);
    ASSERT_TRUE(lock.ok() && lock->held());
    // A socket left by a crashed instance is replaced.
    test_support::write_file(paths.socket, "stale");
    Received got;
    auto server = InstanceServer::start(paths, got.handlers());
    ASSERT_TRUE(server.ok()) << server.error();
    struct stat st {};
    ASSERT_EQ(stat(paths.socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<std::string> args{"/usr/bin/kroa", "/tmp/Acasa.KROAKIT", std::string("a\0b", 3), ""};
    EXPECT_TRUE(hand_over_arguments(paths, args, "/home/x", 10'000));
    {
        std::unique_lock<std::mutex> l(got.mu);
        ASSERT_EQ(got.handovers.size(), 1u);
        EXPECT_EQ(got.handovers[0], args);
        EXPECT_EQ(got.cwds[0], "/home/x");
    }

    struct Case {
        const char* name;
        const char* args;
        InstanceReply::Kind kind;
        std::string data;
    };
    const Case cases[] = {
        {"stare", "{}", InstanceReply::Kind::Json, "{\"name\":\"stare\",\"args\":{}}"},
        {"fail", "[1]", InstanceReply::Kind::Error, "nu|[1]"},
        {"later", "{}", InstanceReply::Kind::Bytes, std::string("\0\1\2", 3)},
    };
    for (const Case& c : cases) {
        CallOutcome out = call_running_instance(paths, c.name, c.args, 1000);
        ASSERT_EQ(out.status, CallOutcome::Status::Answered) << c.name << out.problem;
        EXPECT_EQ(out.reply.kind, c.kind) << c.name;
        EXPECT_EQ(out.reply.data, c.data) << c.name;
    }

    // Several peers at once each get their own answer.
    std::vector<std::thread> peers;
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i)
        peers.emplace_back([&, i] {
            std::string name = "c" + std::to_string(i);
            CallOutcome out = call_running_instance(paths, name, "{}", 1000);
            if (out.status == CallOutcome::Status::Answered &&
                out.reply.data == "{\"name\":\"" + name + "\",\"args\":{}}")
                ++right;
        });
    for (auto& t : peers) t.join();
    EXPECT_EQ(right.load(), 8);

    server->reset();
    EXPECT_NE(access(paths.socket.c_str(), F_OK), 0) << "the socket is removed when the server stops";
}

TEST(PlatformSingleInstance, NoRunningInstance) {
    TempDir dir;
    InstancePaths paths = instance_paths(dir.path(), "");
    EXPECT_EQ(call_running_instance(paths, "stare", "{}", 5000).status, CallOutcome::Status::NoInstance);
    // A stale socket without a lock holder is not an instance either, and is not waited for.
    test_support::write_file(paths.lock, "");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call_running_instance(paths, "stare", "{}", 5000).status, CallOutcome::Status::NoInstance);
    EXPECT_FALSE(hand_over_arguments(paths, {"kroa"}, "/", 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(PlatformSingleInstance, LaterLaunchWaitsForAStartingInstance) {
    TempDir dir;
    InstancePaths paths = instance_paths(dir.path(), "");
    auto lock = InstanceLock::take(paths);
    ASSERT_TRUE(lock.ok() && lock->held());
    Received got;
    std::unique_ptr<InstanceServer> server;
    // The lock is held but the socket comes only a little later.
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto s = InstanceServer::start(paths, got.handlers());
        if (s.ok()) server = std::move(*s);
    });
    EXPECT_TRUE(hand_over_arguments(paths, {"kroa", "--ascuns"}, "/", 10'000));
    starter.join();
    ASSERT_TRUE(server);

    // A lock holder that never listens: the later launch gives up at its deadline.
    TempDir other;
    InstancePaths silent = instance_paths(other.path(), "");
    auto silent_lock = InstanceLock::take(silent);
    ASSERT_TRUE(silent_lock.ok() && silent_lock->held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(hand_over_arguments(silent, {"kroa"}, "/", 400));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(400));
    EXPECT_LT(took, std::chrono::seconds(3));
}

// A peer of another user is refused even when it can reach the socket.
TEST(PlatformSingleInstance, RefusesPeersOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a peer of another user";
    TempDir dir;
    InstancePaths paths = instance_paths(dir.path(), "");
    auto lock = InstanceLock::take(paths);
    ASSERT_TRUE(lock.ok() && lock->held());
    Received got;
    auto server = InstanceServer::start(paths, got.handlers());
    ASSERT_TRUE(server.ok());
    // Open the way for the other user, so only the credentials check stands.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(paths.socket.c_str(), 0666), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        // 0: refused (no answer), 1: taken, 2: could not connect at all.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", paths.socket.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
        _exit(hand_over_arguments(paths, {"kroa", "x.kroakit"}, "/", 3000) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::lock_guard<std::mutex> l(got.mu);
    EXPECT_TRUE(got.handovers.empty());
}

}  // namespace
}  // namespace kroa
