// The small status records of the workers as the page receives them, each with its members
// listed once for the text form (declaration order) and the value form (members by name).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "updates/update_state.hpp"
#include "base/json.hpp"
#include "base/json_fields.hpp"
#include "live/live_state.hpp"
#include "pcmic/pc_microphone.hpp"
#include "server/phone_server.hpp"
#include "tunnel/tunnel_state.hpp"
#include "web/web_state.hpp"

namespace kroa {

constexpr auto json_fields(std::type_identity<TunnelStatus>) {
    using S = TunnelStatus;
    return json_record("TunnelStatus", req("pornit", &S::pornit), req("conectat", &S::conectat),
                       req("eroare", &S::eroare));
}

// The workers' own records, as the page shows them.
constexpr auto json_fields(std::type_identity<ServerStatus>) {
    using S = ServerStatus;
    return json_record("ServerStatus", req("pc", &S::pc), req("ip", &S::ip), req("port", &S::port),
                       req("amprenta", &S::amprenta), req("ruleaza", &S::ruleaza), req("eroare", &S::eroare));
}

constexpr auto json_fields(std::type_identity<MicStatus>) {
    using S = MicStatus;
    return json_record("MicStatus", req("asculta", &S::asculta), req("microfon", &S::microfon),
                       req("nivel", &S::nivel), req("eroare", &S::eroare));
}


// The answer of verifica_actualizare: the update status in text form.
std::string update_state_to_json(const Stare& s);

}  // namespace kroa
