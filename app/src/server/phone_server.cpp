#include "server/phone_server.hpp"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <unistd.h>

#include "base/sha256.hpp"
#include "base/text.hpp"
#include "platform/log.hpp"
#include "server/discovery.hpp"
#include "server/phone_routes.hpp"

namespace kroa {

Result<std::shared_ptr<PhoneServer>> make_tls_identity(StoreHandle store,
                                                       std::function<void(const std::string&)> on_new_phone,
                                                       std::shared_ptr<LiveState> live_state,
                                                       std::shared_ptr<Clock> clock, ServerTexts texts) {
    auto loaded = load_or_create_tls_identity(store->data_folder, *clock);
    if (!loaded) return err(loaded.error());
    if (!loaded->replaced.empty())
        log_line(loaded->replaced + "; a new identity was made: paired phones see a new fingerprint");
    const TlsIdentity* id = &loaded->id;
    auto ctx = make_tls_server_config(*id);
    if (!ctx) return err(std::string(kCertFile) + " and " + kKeyFile + " cannot serve: " + ctx.error());
    auto s = std::make_shared<PhoneServer>();
    s->store = std::move(store);
    s->tls_config = std::move(*ctx);
    s->on_new_phone = std::move(on_new_phone);
    s->live_state = std::move(live_state);
    s->clock = std::move(clock);
    // Without a text table the key itself stands in for the text.
    s->texts = texts ? std::move(texts) : [](std::string_view key) { return std::string(key); };
    {
        auto st = s->status.lock();
        st->pc = computer_name();
        st->ip = local_ip_address();
        st->amprenta = sha256_hex(id->cert_der);
    }
    return s;
}

void start_phone_server(const std::shared_ptr<PhoneServer>& server, uint16_t first, uint16_t last,
                        uint16_t udp_port) {
    ignore_sigpipe();  // the process does this at start too; the sockets depend on it
    for (uint32_t port = first; port <= last; ++port) {
        auto listener = bind_tcp_listener(static_cast<uint16_t>(port));
        if (!listener) continue;
        {
            auto st = server->status.lock();
            st->port = bound_port(listener->get()).value_or(static_cast<uint16_t>(port));
            st->ruleaza = true;
        }
        server->accept_loop = std::make_unique<AcceptLoop>(
            std::move(*listener), [server](UniqueFd fd, const HeadDone& head_done) { phone_connection(server, std::move(fd), head_done); },
            server->accept);
        start_discovery(server, udp_port);
        return;
    }
    std::string text = server->texts("err_port") + " (" + std::to_string(first) + "-" + std::to_string(last) + ")";
    server->status.lock()->eroare = std::move(text);
}

void stop_phone_server(PhoneServer& server) {
    if (server.accept_loop) server.accept_loop->stop();
    stop_discovery(server);
}

bool end_phone_server(PhoneServer& server, int64_t timeout_ms) {
    stop_phone_server(server);
    if (!server.accept_loop) return true;
    server.accept_loop->end_connections();
    return server.accept_loop->wait_idle(timeout_ms);
}

ServerStatus pc_address_info(PhoneServer& server) {
    ServerStatus s = server.status.copy();
    s.ip = local_ip_address();
    return s;
}

namespace {

std::optional<std::string> usable_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || !valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::string computer_name() {
    if (auto v = usable_env("COMPUTERNAME")) return *v;
    if (auto v = usable_env("HOSTNAME")) return *v;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] && valid_utf8(host)) return host;
    return "PC";
}

std::string local_ip_address() {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return "127.0.0.1";
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return "127.0.0.1";
    // Connecting a datagram socket sends nothing; it only picks the route and so the address.
    auto try_connect = [&](const char* ip, uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &to.sin_addr);
        return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    };
    if (!try_connect("192.168.255.255", 9) && !try_connect("1.1.1.1", 80)) return "127.0.0.1";
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return "127.0.0.1";
    std::string ip = address_ip_text(local);
    return ip.empty() || ip == "0.0.0.0" ? "127.0.0.1" : ip;
}

}  // namespace kroa
