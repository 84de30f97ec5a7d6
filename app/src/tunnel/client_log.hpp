// The tunnel client's error output: split into lines, copied into tunel.log and read for the
// two things the status follows, a registered connection and an error line.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/guarded.hpp"
#include "tunnel/tunnel_state.hpp"

namespace kroa {

// At most this many characters of an error line's message reach the status.
inline constexpr std::size_t kTunnelErrorChars = 300;
// A line that grows past this many bytes without a line end is taken as a line there.
inline constexpr std::size_t kTunnelLineBytes = 64 * 1024;

// Moves the status with one line: "Registered tunnel connection" connects and clears the
// error; a line with " ERR " sets the error to the text after its second blank, trimmed and
// cut to kTunnelErrorChars characters; other lines change nothing.
void apply_client_line(TunnelStatus& status, std::string_view line);

// Cuts a byte stream into lines: "\n" ends a line and goes with a "\r" before it; bad UTF-8
// becomes U+FFFD; a line longer than kTunnelLineBytes is cut there.
class LineSplitter {
public:
    // The lines completed by these bytes.
    std::vector<std::string> feed(std::string_view bytes);
    // What is left after the last line end, as a last line (none when empty).
    std::vector<std::string> finish();

private:
    std::string pending_;
};

// What one client's own lines said, for the run that started it: the status they alone
// would give, and whether its error output has ended. The shared status may still hold the
// words of an earlier client; this never does.
class ClientLines {
public:
    void take(std::string_view line);
    void finish();
    // The client's own error text (empty when it has none), once its output has ended or
    // wait_ms has passed.
    std::string last_error(int64_t wait_ms);

private:
    std::mutex mu_;
    std::condition_variable ended_;
    TunnelStatus own_;
    bool finished_ = false;
};

// The body of a reader thread: reads the client's error pipe (8192 bytes at a time) to its
// end, writes every line and "\n" to the log (when open) and moves the status and `client`
// (when given). `token` never reaches the log, the status or `client`. Once `stop` is set the
// rest reaches only `client`. Closes both descriptors.
void tunnel_log_reader(int log_fd, int pipe_fd, std::shared_ptr<Guarded<TunnelStatus>> status, std::string token,
                       std::shared_ptr<StopFlag> stop, std::shared_ptr<ClientLines> client = nullptr);

}  // namespace kroa
