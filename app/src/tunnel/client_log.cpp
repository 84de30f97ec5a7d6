#include "tunnel/client_log.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "base/file_replace.hpp"
#include "base/text.hpp"
#include "server/http.hpp"

namespace kroa {

namespace {

constexpr std::string_view kConnected = "Registered tunnel connection";
constexpr std::string_view kErrorMark = " ERR ";
constexpr std::string_view kTokenShown = "[token]";
constexpr std::size_t kReadBytes = 8192;

std::string finish_line(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return utf8_lossy(raw);
}

void hide_token(std::string& line, const std::string& token) {
    if (token.empty()) return;
    for (std::size_t at = line.find(token); at != std::string::npos; at = line.find(token, at + kTokenShown.size()))
        line.replace(at, token.size(), kTokenShown);
}

// Hides the token in the byte stream before it is cut into lines, so a token is hidden even
// where an over-long line is cut inside it. The bytes that could begin a token are held
// back until the next bytes show; a token holds no line end, so complete lines never wait.
class TokenHider {
public:
    explicit TokenHider(std::string token) : token_(std::move(token)) {}

    std::string pass(std::string_view bytes) {
        held_.append(bytes);
        hide_token(held_, token_);
        const std::size_t line_end = held_.rfind('\n');
        const std::size_t open_tail = line_end == std::string::npos ? held_.size() : held_.size() - line_end - 1;
        const std::size_t keep = std::min(open_tail, token_.empty() ? 0 : token_.size() - 1);
        std::string out = held_.substr(0, held_.size() - keep);
        held_.erase(0, held_.size() - keep);
        return out;
    }
    std::string finish() { return std::exchange(held_, std::string()); }

private:
    const std::string token_;
    std::string held_;
};

}  // namespace

void apply_client_line(TunnelStatus& status, std::string_view line) {
    if (line.find(kConnected) != std::string_view::npos) {
        status.conectat = true;
        status.eroare.clear();
        return;
    }
    if (line.find(kErrorMark) == std::string_view::npos) return;
    // "<time> ERR <message>": the message is what follows the second blank.
    std::string_view message = line;
    std::size_t first = line.find(' ');
    if (first != std::string_view::npos) {
        std::size_t second = line.find(' ', first + 1);
        if (second != std::string_view::npos) message = line.substr(second + 1);
    }
    status.eroare = collect_limited_chars(trim_ws(message), kTunnelErrorChars);
}

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    pending_.append(bytes);
    const std::string_view all(pending_);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = all.find('\n', start);
        std::size_t length = (end == std::string_view::npos ? all.size() : end) - start;
        if (length > kTunnelLineBytes) {
            // A line without an end in sight: its first part is a line of its own.
            std::string part = cut_to_bytes(all.substr(start), kTunnelLineBytes);
            if (part.empty()) part = all.substr(start, kTunnelLineBytes);
            start += part.size();
            lines.push_back(finish_line(part));
            continue;
        }
        if (end == std::string_view::npos) break;
        lines.push_back(finish_line(all.substr(start, length)));
        start = end + 1;
    }
    pending_.erase(0, start);
    return lines;
}

std::vector<std::string> LineSplitter::finish() {
    std::vector<std::string> lines;
    if (!pending_.empty()) lines.push_back(finish_line(pending_));
    pending_.clear();
    return lines;
}

void ClientLines::take(std::string_view line) {
    std::lock_guard<std::mutex> l(mu_);
    apply_client_line(own_, line);
}

void ClientLines::finish() {
    {
        std::lock_guard<std::mutex> l(mu_);
        finished_ = true;
    }
    ended_.notify_all();
}

std::string ClientLines::last_error(int64_t wait_ms) {
    std::unique_lock<std::mutex> l(mu_);
    ended_.wait_for(l, std::chrono::milliseconds(wait_ms), [&] { return finished_; });
    return own_.eroare;
}

void tunnel_log_reader(int log_fd, int pipe_fd, std::shared_ptr<Guarded<TunnelStatus>> status, std::string token,
                       std::shared_ptr<StopFlag> stop, std::shared_ptr<ClientLines> client) {
    LineSplitter splitter;
    TokenHider hider(std::move(token));
    auto take = [&](std::vector<std::string> lines) {
        for (std::string& line : lines) {
            if (client) client->take(line);
            // The lines of a stopped client must not reach the status of the next one.
            if (stop->stop_requested()) continue;
            if (log_fd >= 0) {
                // A full disk loses log lines, never the tunnel.
                line.push_back('\n');
                (void)write_all_fd(log_fd, line);
                line.pop_back();
            }
            auto s = status->lock();
            apply_client_line(*s, line);
        }
    };
    char buf[kReadBytes];
    for (;;) {
        ssize_t n = ::read(pipe_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        take(splitter.feed(hider.pass(std::string_view(buf, static_cast<std::size_t>(n)))));
    }
    take(splitter.feed(hider.finish()));
    take(splitter.finish());
    ::close(pipe_fd);
    if (log_fd >= 0) ::close(log_fd);
    if (client) client->finish();
}

}  // namespace kroa
