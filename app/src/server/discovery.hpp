// The discovery thread on UDP 47880: answers "KROA?" with the PC's name, port and
// fingerprint, checks the phones' live-control reports and takes their live sound.
// Every rejection is silent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "server/datagrams.hpp"
#include "server/phone_server.hpp"

namespace kroa {

// Binds the UDP port and starts the thread; a failed bind only sets the status's eroare.
void start_discovery(const std::shared_ptr<PhoneServer>& server, uint16_t port);
void stop_discovery(PhoneServer& server);

// The answer to one datagram, if any (exposed for tests; the thread sends it back).
std::optional<std::string> handle_datagram(PhoneServer& server, std::string_view datagram,
                                           const sockaddr_storage& sender);
std::optional<std::string> handle_live_control(PhoneServer& server, std::string_view payload,
                                               const sockaddr_storage& sender);
// The checks and effects of a report once its phone is known to be accepted: signature,
// growing sequence, the phone's link, its live level, and the answer.
std::optional<std::string> accept_live_report(PhoneServer& server, const LiveReport& report,
                                              std::string_view key_hash, const std::string& nume,
                                              const sockaddr_storage& sender);
void handle_live_audio(PhoneServer& server, std::string_view payload, const sockaddr_storage& sender);

}  // namespace kroa
