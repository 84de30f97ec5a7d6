// One running Kroa per user. The first launch takes a lock and listens on a Unix socket; a
// later launch hands its arguments over through that socket, or sends one command call
// (`kroa --call`). Only peers of the same user are answered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace kroa {

struct InstancePaths {
    std::string socket;  // com.dalvorn.kroa.sock
    std::string lock;    // com.dalvorn.kroa.lock, beside it
    std::string folder;  // the folder of both
    uint32_t owner = 0;  // the user the folder and the listener must belong to
};

// In the runtime folder when there is one, else in the data folder; owned by this process's
// user.
InstancePaths instance_paths(const std::string& runtime_dir, const std::string& data_folder);

// The folder may hold the socket only when it belongs to paths.owner and no one else may
// write in it: otherwise another user could have put a listener of theirs there first.
// Error: a sentence that names the folder and what is wrong with it.
Status check_instance_folder(const InstancePaths& paths);

// An answer that travels back to a `--call` client.
struct InstanceReply {
    enum class Kind : char { Json = 'J', Bytes = 'B', Error = 'E' };
    Kind kind = Kind::Error;
    std::string data;
};

class InstanceServer;

// Answers given to callers whose bytes are not written yet. The program waits for them before
// it ends, so an answer that asks it to quit (an install handing over) still reaches its caller.
class UnsentAnswers {
public:
    void add();
    void sent();
    // True once none is left; false when the time ran out first.
    bool wait_sent(int timeout_ms);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int count_ = 0;
};

// The instance lock. Whoever holds it is the running instance, for as long as it lives.
class InstanceLock {
public:
    // Takes the lock when it is free; otherwise gives a lock object that does not hold it.
    static Result<InstanceLock> take(const InstancePaths& paths);
    InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&&) = delete;
    ~InstanceLock();
    bool held() const { return fd_ >= 0; }

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Whether some process holds the instance lock now (the lock is not taken to find out).
bool instance_running(const InstancePaths& paths);

// The running instance's listener: an accept thread and one short-lived thread per peer.
class InstanceServer {
public:
    // Both are called on the peer's thread with the server's lock held, never after the
    // server is destroyed: they hand the work on and return at once.
    struct Handlers {
        // A later launch's arguments (program path first) and its working folder. The peer
        // is told they were taken when this returns.
        std::function<void(std::vector<std::string> args, std::string cwd)> on_handover;
        // One command call: name, the JSON text of its arguments, and the reply channel,
        // which must be called exactly once, from any thread.
        std::function<void(std::string name, std::string args_json,
                           std::function<void(InstanceReply)> reply)>
            on_call;
        // Counts each call's answer from the moment it is given until it is written; may be null.
        std::shared_ptr<UnsentAnswers> unsent;
    };

    // Binds the socket (mode 0600, replacing a stale one) and starts accepting. Only the
    // holder of the instance lock may call this.
    static Result<std::unique_ptr<InstanceServer>> start(const InstancePaths& paths, Handlers handlers);
    ~InstanceServer();  // stops accepting, calls no handler any more, removes the socket file

    struct Shared;

private:
    InstanceServer() = default;
    void accept_loop();

    std::string socket_path_;
    int listen_fd_ = -1;
    int wake_fd_[2] = {-1, -1};
    std::shared_ptr<Shared> shared_;
    std::thread acceptor_;
};

// Whoever listens on a connected socket must be paths.owner: a listener of another user
// would receive arguments and calls verbatim. Error: a sentence that names the socket.
Status check_instance_listener(int connected_fd, const InstancePaths& paths);

// A later launch: hands the arguments over and waits at most timeout_ms for the running
// instance to take them. Error: why they were not taken (no instance, a folder or listener
// that is not this user's, a busy or silent instance).
Status hand_over_arguments(const InstancePaths& paths, const std::vector<std::string>& args,
                           const std::string& cwd, int timeout_ms);

// `kroa --call`: sends one call and waits for its answer. Nothing is sent to a listener
// that is not paths.owner's or through a folder that check_instance_folder refuses.
struct CallOutcome {
    enum class Status { Answered, NoInstance, Failed };
    Status status = Status::Failed;
    InstanceReply reply;   // when Answered
    std::string problem;   // when Failed
};
CallOutcome call_running_instance(const InstancePaths& paths, std::string_view name,
                                  std::string_view args_json, int connect_timeout_ms);

// The wire form of a request (exposed for tests): its type byte, the item count, then each
// item's length and bytes, numbers as u32 LE.
std::string encode_instance_request(char type, const std::vector<std::string_view>& items);
// Reads one request from a peer: false for one cut short or over the limits (4096 items of at
// most 16 MiB each).
bool read_instance_request(int fd, char& type, std::vector<std::string>& items);

}  // namespace kroa
