// One run of the tunnel client (cloudflared): its configuration, finding it or having it
// downloaded, starting it, tunel.pid and tunel.log, and waiting until it exits or the
// tunnel is stopped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "tunnel/tunnel_state.hpp"

namespace kroa {

inline constexpr const char* kTunnelConfigFile = "cloudflared-kroa.yml";
inline constexpr const char* kTunnelPidFile = "tunel.pid";
inline constexpr const char* kTunnelLogFile = "tunel.log";

// The downloaded client in the data folder.
std::string downloaded_client_path(const std::string& data_folder);

// The places of the client, in the order they are tried: "cloudflared" in each absolute
// folder of `path_env` (relative and empty entries skipped), in each of `fixed_dirs`, then
// the downloaded copy.
std::vector<std::string> tunnel_client_candidates(const std::string& data_folder, std::string_view path_env,
                                                  const std::vector<std::string>& fixed_dirs);

// The candidates with this process's PATH and the source's folders.
std::vector<std::string> tunnel_client_candidates(const std::string& data_folder, const TunnelClientSource& source);

// cloudflared-kroa.yml of a tunnel set up on this PC under `name`.
std::string tunnel_config_text(std::string_view name);

// A tunnel name that can stand as the client's last argument and in its configuration:
// 1 to 60 of A-Z a-z 0-9 "-_.", not starting with "-".
bool usable_tunnel_name(std::string_view name);

// The default places and the download this build was configured with.
TunnelClientSource system_tunnel_client();

// One run: ok when the tunnel was stopped, else the error text the status shows. Token mode
// when `token` is not empty (the token goes only into TUNNEL_TOKEN), named mode otherwise.
Status start_tunnel(const TunnelHandle& tunnel, const std::string& name, const std::string& token,
                    const std::shared_ptr<StopFlag>& stop);

}  // namespace kroa
