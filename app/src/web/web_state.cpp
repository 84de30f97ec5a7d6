#include "web/web_state.hpp"

#include "base/file_read.hpp"
#include "web/web_router.hpp"

namespace kroa {

std::string web_sessions_path(WebState& web) { return join_path(web.store->data_folder.string(), "sesiuni-web.json"); }

std::shared_ptr<WebState> new_web_state(StoreHandle store, std::shared_ptr<LiveState> live,
                                        std::shared_ptr<Clock> clock, WebStatusSource status_source) {
    auto web = std::make_shared<WebState>();
    web->store = std::move(store);
    web->live = std::move(live);
    web->clock = std::move(clock);
    web->status_source = std::move(status_source);
    Result<std::string> text = read_whole_file(web_sessions_path(*web));
    if (!text) return web;
    Result<std::map<std::string, Session>> saved = read_sessions(*text);
    if (!saved) return web;
    const int64_t now = web->clock->now_ms();
    std::erase_if(*saved, [now](const auto& kv) { return kv.second.expira <= now; });
    *web->sessions.lock() = std::move(*saved);
    return web;
}

void start_web_server(const std::shared_ptr<WebState>& web, uint16_t port) {
    Result<UniqueFd> listener = bind_loopback_listener(port);
    if (!listener) {
        auto st = web->status.lock();
        st->port = port;
        st->eroare = "port " + std::to_string(port) + ": " + listener.error();
        return;
    }
    {
        auto st = web->status.lock();
        st->ruleaza = true;
        st->port = bound_port(listener->get()).value_or(port);
    }
    // Each connection holds its own handle of the record while it runs.
    web->accept_loop = std::make_unique<AcceptLoop>(
        std::move(*listener),
        [w = std::weak_ptr<WebState>(web)](UniqueFd fd, const HeadDone& head_done) {
            if (std::shared_ptr<WebState> s = w.lock()) web_connection_thread(*s, std::move(fd), head_done);
        },
        web->accept);
}

bool stop_web_server(WebState& web) {
    if (!web.accept_loop) return true;
    web.accept_loop->stop();
    return web.accept_loop->wait_idle(10'000);
}

WebStatus web_status(WebState& web) { return web.status.copy(); }

}  // namespace kroa
