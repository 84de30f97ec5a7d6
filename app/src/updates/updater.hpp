// Kroa's own updater on Linux: the manifest at the configured endpoint, the package for
// "linux-x86_64" verified with the configured minisign key before anything is unpacked, and
// the install: a new version folder under the data folder's "versiuni", a restart that counts
// only once the new program answers, and only then the program link switched by rename and
// the autostart entry pointed at the link.
// Built anew for every check and every install.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "updates/manifest.hpp"
#include "updates/unpack.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"

namespace kroa {

// What the build (or, in tests, the program's test settings) gives the updater.
struct UpdateSettings {
    std::string endpoint;    // https, ".../latest.json"
    std::string public_key;  // the base64 of the signer's minisign public-key file
    std::string ca_file;     // tests only: trusted roots of their own instead of the system's
};

// The build's settings; empty texts when the build has none.
UpdateSettings build_update_settings();

// Both an address and a key: without them nothing can be checked.
inline bool updates_set_up(const UpdateSettings& s) { return !s.endpoint.empty() && !s.public_key.empty(); }

// Where the installed copies live.
struct InstallLayout {
    std::string versions_folder;  // <data folder>/versiuni, one folder per version
    std::string program_link;     // ~/.local/bin/kroa, a link to the current version's bin/kroa
    std::string running_program;  // the running executable
    std::string autostart_entry;  // the XDG autostart entry
};

// The layout for the data folder, the user's home and the running executable.
InstallLayout default_install_layout(const std::string& data_folder);

// The running program is an installed copy: it lies in a version folder.
bool runs_installed_copy(const InstallLayout& layout);

// Starts the new version's program on trial and, once it answers, runs `commit`, which makes
// it the version that starts. Success: the new program runs and this one must quit. Error
// (commit's included): the new program is gone, nothing is committed, this one goes on.
class Restarter {
public:
    virtual ~Restarter() = default;
    virtual Status restart(const std::string& program, const std::function<Status()>& commit) = 0;
    // This program is quitting: a new program on trial is ended with what it started, and no
    // later restart starts one.
    virtual void abandon() {}
};

struct UpdateOffer {
    std::string version;
    std::string notes;
    UpdatePlatform platform;
};

class Updater {
public:
    virtual ~Updater() = default;
    // A newer version than the running one, or nothing newer (204, or a version not newer).
    virtual Result<std::optional<UpdateOffer>> check() = 0;
    // Whether this copy can be replaced at all (a copy run from its build tree cannot).
    virtual Status can_install() = 0;
    // The package, whole, its signature verified and its trusted comment naming the version.
    virtual Result<std::string> download(const UpdateOffer& offer) = 0;
    // Verifies once more, unpacks and restarts; the link and the autostart entry move to the
    // new version only once it has answered. When it does not start, its folder is kept aside
    // as "<version>.esuat-<ms>", and the error names the version and why.
    virtual Status install(const UpdateOffer& offer, const std::string& package) = 0;
};

struct UpdaterParts {
    UpdateSettings settings;
    InstallLayout layout;
    std::shared_ptr<Restarter> restarter;
    std::string running_version = KROA_VERSION;
    UnpackLimits limits;
    std::shared_ptr<Clock> clock = system_clock();  // names a failed version's folder
};

// Error: "neconfigurat" for a build without settings, or the key's reading error.
Result<std::unique_ptr<Updater>> build_updater(const UpdaterParts& parts);

// What a copy run from its build tree answers to an install.
inline constexpr std::string_view kNotInstalledText =
    "actualizare|actualizarile se aplica doar copiilor instalate (versiuni/), nu unei copii pornite din "
    "folderul de build";
// The update status of a build without settings, also after a check: a state the page
// shows, not an error.
inline constexpr std::string_view kUpdatesNotSetUp = "neconfigurat";

}  // namespace kroa
