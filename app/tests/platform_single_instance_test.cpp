#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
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

// A running instance's listener in a folder of its own: the lock taken, the socket bound.
struct Listening {
    TempDir dir;
    InstancePaths paths = instance_paths(dir.path(), "");
    Received got;
    std::optional<InstanceLock> lock;
    std::unique_ptr<InstanceServer> server;

    explicit Listening(std::function<void(InstanceServer::Handlers&)> adjust = {}) {
        auto taken = InstanceLock::take(paths);
        EXPECT_TRUE(taken.ok() && taken->held());
        if (taken.ok()) lock.emplace(std::move(*taken));
        InstanceServer::Handlers h = got.handlers();
        if (adjust) adjust(h);
        auto started = InstanceServer::start(paths, std::move(h));
        EXPECT_TRUE(started.ok()) << started.error();
        if (started.ok()) server = std::move(*started);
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
    EXPECT_TRUE(hand_over_arguments(paths, args, "/home/x", 10'000).ok());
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
        CallOutcome out = call_running_instance(paths, c.name, c.args, 10'000);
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
            CallOutcome out = call_running_instance(paths, name, "{}", 10'000);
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
    EXPECT_EQ(call_running_instance(paths, "stare", "{}", 30'000).status, CallOutcome::Status::NoInstance);
    // A stale socket without a lock holder is not an instance either, and is not waited for:
    // both answer in well under a tenth of the minute that waiting would take.
    test_support::write_file(paths.lock, "");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call_running_instance(paths, "stare", "{}", 30'000).status, CallOutcome::Status::NoInstance);
    EXPECT_FALSE(hand_over_arguments(paths, {"kroa"}, "/", 30'000).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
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
    EXPECT_TRUE(hand_over_arguments(paths, {"kroa", "--ascuns"}, "/", 10'000).ok());
    starter.join();
    ASSERT_TRUE(server);

    // A lock holder that never listens: the later launch gives up at its deadline.
    TempDir other;
    InstancePaths silent = instance_paths(other.path(), "");
    auto silent_lock = InstanceLock::take(silent);
    ASSERT_TRUE(silent_lock.ok() && silent_lock->held());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(hand_over_arguments(silent, {"kroa"}, "/", 400).ok());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(400));
    EXPECT_LT(took, std::chrono::seconds(10)) << "it went on past its deadline";
}

// An instance that ends right after answering (an install handing over to the new version)
// still delivers the whole answer: it waits for what it has not written yet.
TEST(PlatformSingleInstance, AnAnswerGivenBeforeTheEndReachesItsCaller) {
    TempDir dir;
    InstancePaths paths = instance_paths(dir.path(), "");
    const std::string big(8u << 20, 'k');
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = InstanceLock::take(paths);
        if (!lock.ok() || !lock->held()) _exit(2);
        auto answered = std::make_shared<std::atomic<bool>>(false);
        InstanceServer::Handlers h;
        h.on_handover = [](std::vector<std::string>, std::string) {};
        h.on_call = [&big, answered](std::string, std::string, std::function<void(InstanceReply)> reply) {
            reply({InstanceReply::Kind::Bytes, big});
            answered->store(true);
        };
        h.unsent = std::make_shared<UnsentAnswers>();
        auto server = InstanceServer::start(paths, h);
        if (!server.ok()) _exit(3);
        while (!answered->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // What the program does once its quit is asked for: the socket goes, then the process.
        server->reset();
        _exit(h.unsent->wait_sent(30'000) ? 0 : 4);
    }
    // The child's socket is moved into place once it listens.
    for (int i = 0; i < 30'000 && access(paths.socket.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CallOutcome out = call_running_instance(paths, "instaleaza_actualizare", "{}", 30'000);
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    ASSERT_EQ(out.status, CallOutcome::Status::Answered) << out.problem;
    EXPECT_EQ(out.reply.kind, InstanceReply::Kind::Bytes);
    EXPECT_EQ(out.reply.data.size(), big.size());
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
        _exit(hand_over_arguments(paths, {"kroa", "x.kroakit"}, "/", 3000).ok() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::lock_guard<std::mutex> l(got.mu);
    EXPECT_TRUE(got.handovers.empty());
}

TEST(PlatformSingleInstance, FolderMustBeTheUsersOwnAndClosedToOthers) {
    struct Case {
        mode_t mode;
        bool other_owner;
        const char* refusal;  // null: accepted
    };
    const Case cases[] = {
        {0700, false, nullptr},
        {0755, false, nullptr},
        {0770, false, "may be written by other users (mode 0770)"},
        {0777, false, "may be written by other users (mode 0777)"},
        {01777, false, "may be written by other users (mode 1777)"},  // like /tmp
        {0700, true, "belongs to another user (uid "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);
        InstancePaths paths = instance_paths(dir.path(), "");
        EXPECT_EQ(paths.folder, dir.path().string());
        EXPECT_EQ(paths.owner, geteuid());
        if (c.other_owner) paths.owner = geteuid() + 1;
        Status st = check_instance_folder(paths);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(st.ok()) << std::oct << c.mode << " " << st.error();
            continue;
        }
        ASSERT_FALSE(st.ok()) << std::oct << c.mode;
        EXPECT_EQ(st.error().rfind("the folder " + dir.path().string() + " ", 0), 0u) << st.error();
        EXPECT_NE(st.error().find(c.refusal), std::string::npos) << st.error();
        // Neither a call nor a hand-over goes through such a folder.
        CallOutcome out = call_running_instance(paths, "stare", "{}", 200);
        EXPECT_EQ(out.status, CallOutcome::Status::Failed);
        EXPECT_EQ(out.problem, st.error());
        EXPECT_EQ(hand_over_arguments(paths, {"kroa"}, "/", 200).error(), st.error());
    }
}

TEST(PlatformSingleInstance, ListenerOfAnotherUserGetsNothing) {
    std::atomic<int> calls{0};
    Listening running([&calls](InstanceServer::Handlers& h) {
        h.on_call = [&calls](std::string, std::string, std::function<void(InstanceReply)> reply) {
            ++calls;
            reply({InstanceReply::Kind::Json, "{}"});
        };
    });
    ASSERT_TRUE(running.server);
    const InstancePaths& paths = running.paths;
    const TempDir& dir = running.dir;
    Received& got = running.got;
    // The client expects another user than the one that listens (this test's own): what
    // another user's listener in the folder would look like from the client's side.
    InstancePaths expecting_other = paths;
    expecting_other.owner = geteuid() + 1;
    const std::string why = "the socket " + paths.socket + " is held by another user (uid " +
                            std::to_string(geteuid()) + "); nothing was sent to it";
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_EQ(check_instance_listener(pair[0], expecting_other).error(), why);
    EXPECT_TRUE(check_instance_listener(pair[0], paths).ok());
    close(pair[0]);
    close(pair[1]);
    // The whole client: the folder must belong to the expected user, so it is given away.
    if (geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
    ASSERT_EQ(chown(dir.path().c_str(), expecting_other.owner, static_cast<gid_t>(-1)), 0);
    CallOutcome out = call_running_instance(expecting_other, "seteaza_web", R"({"parola":"secreta"})", 1000);
    EXPECT_EQ(out.status, CallOutcome::Status::Failed);
    EXPECT_EQ(out.problem, why);
    EXPECT_EQ(hand_over_arguments(expecting_other, {"kroa", "--ascuns"}, "/", 1000).error(), why);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 0);
    std::lock_guard<std::mutex> l(got.mu);
    EXPECT_TRUE(got.handovers.empty());
}

TEST(PlatformSingleInstance, BusyInstanceSaysSo) {
    Listening running;
    ASSERT_TRUE(running.server);
    const InstancePaths& paths = running.paths;
    // 64 connections of this user that never send anything take every place.
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", paths.socket.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        idle.push_back(fd);
    }
    const std::string busy = "the running instance is busy: too many calls are open; try again";
    CallOutcome out = call_running_instance(paths, "stare", "{}", 10'000);
    EXPECT_EQ(out.status, CallOutcome::Status::Failed);
    EXPECT_EQ(out.problem, busy);
    EXPECT_EQ(hand_over_arguments(paths, {"kroa"}, "/", 10'000).error(), busy);
    for (int fd : idle) close(fd);
    // Once they are gone, calls are answered again.
    CallOutcome later;
    for (int i = 0; i < 1000; ++i) {  // up to 20 s for the server to see them go
        later = call_running_instance(paths, "stare", "{}", 10'000);
        if (later.status == CallOutcome::Status::Answered) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(later.status, CallOutcome::Status::Answered) << later.problem;
}

}  // namespace
}  // namespace kroa
