#include "tunnel/tunnel_client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/os_error.hpp"
#include "tunnel_client_download/download.hpp"
#include "platform/child_process.hpp"
#include "tunnel/client_log.hpp"

namespace kroa {

namespace {

constexpr int64_t kClientPollMs = 500;
// How long an ended client's last lines are waited for before its run reports.
constexpr int64_t kLastLinesMs = 2'000;
constexpr std::size_t kMaxTunnelName = 60;
constexpr const char* kClientName = "cloudflared";

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void set_error(TunnelState& t, std::string text) {
    auto s = t.status->lock();
    s->eroare = std::move(text);
}

// Deletes tunel.pid when it still names this client: a newer client may have written its own.
void remove_pid_file_of(const std::string& folder, pid_t pid) {
    const std::string path = join_path(folder, kTunnelPidFile);
    Result<std::string> held = read_whole_file(path);
    if (held && *held == std::to_string(pid)) ::unlink(path.c_str());
}

// tunel.log, emptied; -1 when it cannot be made (the reader then works without it).
int open_log(const std::string& folder) {
    const std::string path = join_path(folder, kTunnelLogFile);
    // Appending: a late line of an older reader lands after the new ones, never over them.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

std::string downloaded_client_path(const std::string& data_folder) {
    return join_path(join_path(data_folder, kClientName), kClientName);
}

std::vector<std::string> tunnel_client_candidates(const std::string& data_folder, std::string_view path_env,
                                                  const std::vector<std::string>& fixed_dirs) {
    std::vector<std::string> out;
    while (true) {
        std::size_t colon = path_env.find(':');
        std::string_view dir = path_env.substr(0, colon);
        // A relative folder would depend on where Kroa was started from.
        if (!dir.empty() && dir[0] == '/') out.push_back(join_path(dir, kClientName));
        if (colon == std::string_view::npos) break;
        path_env.remove_prefix(colon + 1);
    }
    for (const std::string& dir : fixed_dirs) out.push_back(join_path(dir, kClientName));
    out.push_back(downloaded_client_path(data_folder));
    return out;
}

std::vector<std::string> tunnel_client_candidates(const std::string& data_folder, const TunnelClientSource& source) {
    const char* path = std::getenv("PATH");
    return tunnel_client_candidates(data_folder, path != nullptr ? path : "", source.fixed_dirs);
}

std::string tunnel_config_text(std::string_view name) {
    std::string text = "# Scris de Kroa la fiecare pornire. Tunelul trimite totul la pagina web Kroa de pe acest PC.\n";
    text.append("tunnel: ").append(name).append("\n");
    text.append("ingress:\n");
    text.append("  - service: http://127.0.0.1:").append(std::to_string(kWebPagePort)).append("\n");
    return text;
}

bool usable_tunnel_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxTunnelName || name[0] == '-') return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

TunnelClientSource system_tunnel_client() {
    return TunnelClientSource{{"/usr/local/bin", "/usr/bin"}, download_with_build_settings};
}

Status start_tunnel(const TunnelHandle& tunnel, const std::string& name, const std::string& token,
                    const std::shared_ptr<StopFlag>& stop) {
    TunnelState& t = *tunnel;
    const std::string folder = t.store->data_folder.string();
    const bool token_mode = !token.empty();

    // Configuration: named mode writes it at every run.
    const std::string config = join_path(folder, kTunnelConfigFile);
    if (!token_mode) {
        // The name ends the command line: one that reads as an option never gets there.
        if (!usable_tunnel_name(name)) return err("fara_nume");
        if (Status w = write_file_replace(config, tunnel_config_text(name)); !w) return w;
    }

    // Look-up, then the download when no client is anywhere.
    std::vector<std::string> candidates = tunnel_client_candidates(folder, t.source);
    bool found = false;
    for (const std::string& c : candidates) found = found || is_regular_file(c);
    if (!found) {
        set_error(t, "descarc_cloudflared");
        // A build that cannot download it tells the user to install it: the page has that text.
        Status fetched = t.source.download ? t.source.download(downloaded_client_path(folder))
                                           : Status(err(std::string(kNoRepositoryText)));
        if (!fetched && fetched.error() == kNoRepositoryText) return err("lipsa_cloudflared");
        if (!fetched) return fetched;
        set_error(t, "");
        candidates = tunnel_client_candidates(folder, t.source);
    }

    // Start: the first client that exists; one that exists but will not start ends the run.
    std::vector<std::string> args;
    std::vector<std::string> env = current_environment({"TUNNEL_TOKEN"});
    if (token_mode) {
        args = {"tunnel", "--no-autoupdate", "run"};
        env.push_back("TUNNEL_TOKEN=" + token);
    } else {
        args = {"tunnel", "--no-autoupdate", "--config", config, "run", name};
    }
    Child child;
    {
        // Started and stored in one holding of the slot, after a last look at the flag: a stop
        // sets the flag before it empties the slot, so it either finds this client there and
        // ends it, or this run starts none.
        auto slot = t.child.lock();
        if (stop->stop_requested()) return ok_status();
        bool started = false;
        for (const std::string& c : candidates) {
            if (!is_regular_file(c)) continue;
            int e = spawn_child(c, args, env, child);
            if (e == ENOENT) continue;
            if (e != 0) return err(os_error_text(e));
            started = true;
            break;
        }
        if (!started) return err("lipsa_cloudflared");
        // One still there belongs to a thread that was stopped, and nobody else would end it.
        if (*slot) kill_and_reap(**slot);
        *slot = child.pid;
        (void)write_file_replace(join_path(folder, kTunnelPidFile), std::to_string(child.pid));
    }
    auto lines = std::make_shared<ClientLines>();
    int log_fd = open_log(folder);
    std::thread(tunnel_log_reader, log_fd, child.error_fd, t.status, token, stop, lines).detach();

    for (;;) {
        // The stop ended this client, or ends it: it was in the slot before the flag was set.
        if (stop->stop_requested()) return ok_status();
        std::optional<int> code;
        {
            auto slot = t.child.lock();
            // stop_tunnel took it (and ended it), or a newer thread's client replaced it.
            if (*slot != child.pid) return ok_status();
            code = reap_if_exited(child.pid);
            if (code) slot->reset();
        }
        if (code) {
            remove_pid_file_of(folder, child.pid);
            // This client's own words: the status may still show what an earlier one said.
            std::string last = lines->last_error(kLastLinesMs);
            if (!last.empty()) return err(std::move(last));
            return err("cloudflared s-a oprit (cod " + std::to_string(*code) + ")");
        }
        stop->sleep_for_ms(kClientPollMs);
    }
}

}  // namespace kroa
