// The read-only commands of the web page: the window's answers, limited to the sources the
// signed-in account may see. Every other name answers 404 "necunoscut".
#pragma once

#include <string_view>

#include "server/http.hpp"
#include "store/sources.hpp"
#include "web/web_reply.hpp"
#include "web/web_state.hpp"

namespace kroa {

// name: the path after "/api/".
WebReply web_api(WebState& web, std::string_view name, const HttpRequest& req, const SourceFilter& allowed);

// The status record as the web page may see it: no accounts, tunnel, kit, Cloudflare or
// update members; only allowed phones; the PC's microphone and camera off without "PC".
ValueJson filter_web_status(ValueJson status, const SourceFilter& allowed);

}  // namespace kroa
