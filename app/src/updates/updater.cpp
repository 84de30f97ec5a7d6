#include "updates/updater.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "updates/minisign.hpp"
#include "base/os_error.hpp"
#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/random.hpp"
#include "platform/autostart.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"

namespace kroa {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUserAgent = "kroa-updater/" KROA_VERSION;
constexpr std::size_t kMaxManifest = 1024 * 1024;
constexpr std::size_t kMaxPackage = 512ull * 1024 * 1024;
constexpr int64_t kManifestTimeoutMs = 60'000;
constexpr int64_t kPackageTimeoutMs = 30 * 60'000;

Err failed(std::string_view detail) { return err("actualizare|" + std::string(detail)); }

// The path's components after resolving it; empty when it does not resolve.
std::vector<std::string> resolved_components(const std::string& path) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return out;
    for (const fs::path& part : fs::path(real)) out.push_back(part.string());
    std::free(real);
    return out;
}

class HttpUpdater final : public Updater {
public:
    HttpUpdater(UpdaterParts parts, MinisignKey key, SemVer running)
        : parts_(std::move(parts)), key_(key), running_(std::move(running)) {}

    Result<std::optional<UpdateOffer>> check() override {
        Result<HttpAnswer> answer = get(parts_.settings.endpoint, kMaxManifest, kManifestTimeoutMs);
        if (!answer) return failed(answer.error());
        if (answer->status == 204) return std::optional<UpdateOffer>();
        if (answer->status < 200 || answer->status > 299) return failed(http_status_text(answer->status));
        Result<UpdateManifest> m = read_update_manifest(answer->body);
        if (!m) return err(m.error());
        if (compare_semver(m->semver, running_) <= 0) return std::optional<UpdateOffer>();
        if (!m->platform) return failed("versiunea " + m->version + " nu are pachet pentru " + std::string(kUpdatePlatform));
        return std::optional<UpdateOffer>(UpdateOffer{m->version, m->notes, *m->platform});
    }

    Status can_install() override {
        if (!runs_installed_copy(parts_.layout)) return err(std::string(kNotInstalledText));
        return ok_status();
    }

    Result<std::string> download(const UpdateOffer& offer) override {
        Result<HttpAnswer> answer = get(offer.platform.url, kMaxPackage, kPackageTimeoutMs);
        if (!answer) return failed(answer.error());
        if (answer->status < 200 || answer->status > 299)
            return failed("descarcarea a primit " + http_status_text(answer->status));
        if (Status s = verify(offer, answer->body); !s) return err(s.error());
        return std::move(answer->body);
    }

    Status install(const UpdateOffer& offer, const std::string& package) override {
        if (Status s = verify(offer, package); !s) return s;
        if (Status s = can_install(); !s) return s;
        Result<std::string> program = unpack_version(offer.version, package);
        if (!program) return err(program.error());
        // The new program starts from its folder; the link and the autostart entry move to it
        // only once it has answered, so an end of this program before that leaves the old
        // version to start.
        Status started = parts_.restarter->restart(*program, [this, &program]() -> Status {
            const Previous before = remember();
            Status moved = switch_link(*program);
            if (moved) moved = point_autostart();
            if (!moved) put_back(before);
            return moved;
        });
        if (started) return started;
        const std::string folder = parts_.layout.versions_folder + "/" + offer.version;
        remove_earlier_failures(offer.version);
        Result<fs::path> aside = set_aside_unusable(folder, parts_.clock->now_ms(), "esuat");
        std::string why = started.error();
        if (why.rfind("actualizare|", 0) == 0) why.erase(0, 12);
        return failed("versiunea " + offer.version + " nu a pornit (" + why + "); merge mai departe versiunea " +
                      parts_.running_version + (aside ? ", iar cea noua e pastrata in " + aside->string() : ""));
    }

private:
    Result<HttpAnswer> get(const std::string& url, std::size_t max_bytes, int64_t timeout_ms) const {
        HttpsRequest g;
        g.url = url;
        g.user_agent = kUserAgent;
        g.ca_file = parts_.settings.ca_file;
        g.max_bytes = max_bytes;
        g.total_timeout_ms = timeout_ms;
        return http_send(g);
    }

    // The signature from the manifest, over these bytes, by the configured key, for this
    // version: an older signed package offered under a newer number is refused.
    Status verify(const UpdateOffer& offer, std::string_view package) const {
        Result<MinisignSignature> sig = read_minisign_signature(offer.platform.signature);
        if (!sig) return err(sig.error());
        if (Status s = verify_minisign(key_, *sig, package); !s) return s;
        if (!trusted_comment_names_version(sig->trusted_comment, offer.version))
            return failed("semnatura e pentru alta versiune");
        return ok_status();
    }

    // Unpacks into a hidden folder beside the version folders and renames it into place.
    // Result: the new version's program.
    Result<std::string> unpack_version(const std::string& version, const std::string& package) {
        const std::string& versions = parts_.layout.versions_folder;
        if (int e = create_private_folders(versions)) return err(os_error_text(e));
        const std::string staging = versions + "/." + version + ".part-" + random_hex(6);
        const std::string target = versions + "/" + version;
        std::error_code ec;
        if (Status s = unpack_update_package(package, staging, parts_.limits); !s) {
            fs::remove_all(staging, ec);
            return err(s.error());
        }
        // A folder of this version left by an earlier attempt goes; the running copy is older.
        if (fs::exists(fs::symlink_status(target, ec))) {
            const std::string old = versions + "/." + version + ".old-" + random_hex(6);
            if (::rename(target.c_str(), old.c_str()) != 0) {
                const int e = errno;
                fs::remove_all(staging, ec);
                return err(os_error_text(e));
            }
            fs::remove_all(old, ec);
        }
        if (::rename(staging.c_str(), target.c_str()) != 0) {
            const int e = errno;
            fs::remove_all(staging, ec);
            return err(os_error_text(e));
        }
        return target + "/" + std::string(kPackageProgram);
    }

    // The link is replaced in one rename: a start at any moment finds the old or the new one.
    Status switch_link(const std::string& program) {
        const fs::path link = parts_.layout.program_link;
        std::error_code ec;
        fs::create_directories(link.parent_path(), ec);
        if (ec) return err(ec.message());
        const std::string temp = link.string() + ".tmp-" + random_hex(6);
        if (::symlink(program.c_str(), temp.c_str()) != 0) return err(os_error_text(errno));
        if (::rename(temp.c_str(), link.c_str()) != 0) {
            const int e = errno;
            ::unlink(temp.c_str());
            return err(os_error_text(e));
        }
        return ok_status();
    }

    // The program link's target and the autostart entry's text; nothing for one that is absent.
    struct Previous {
        std::optional<std::string> link;
        std::optional<std::string> autostart;
    };

    Previous remember() const {
        Previous p;
        std::error_code ec;
        fs::path target = fs::read_symlink(parts_.layout.program_link, ec);
        if (!ec) p.link = target.string();
        if (Result<std::string> text = read_whole_file(parts_.layout.autostart_entry)) p.autostart = std::move(*text);
        return p;
    }

    // One failed folder per version is kept: the night rounds may try the same version again.
    void remove_earlier_failures(const std::string& version) {
        const std::string prefix = version + ".esuat-";
        std::vector<fs::path> earlier;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(parts_.layout.versions_folder, ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) earlier.push_back(e.path());
        for (const fs::path& p : earlier) fs::remove_all(p, ec);
    }

    // Puts the link and the entry back as remember() found them.
    void put_back(const Previous& p) {
        if (!p.link) {
            ::unlink(parts_.layout.program_link.c_str());
        } else if (Status s = switch_link(*p.link); !s) {
            log_line("the program link was not put back: " + s.error());
        }
        if (!p.autostart) {
            ::unlink(parts_.layout.autostart_entry.c_str());
        } else if (Status s = write_file_replace(parts_.layout.autostart_entry, *p.autostart); !s) {
            log_line("the autostart entry was not put back: " + s.error());
        }
    }

    // A start with the system launches the link from now on; an entry switched off stays off.
    Status point_autostart() {
        XdgAutostart entry(parts_.layout.autostart_entry, parts_.layout.program_link);
        Result<bool> on = entry.enabled();
        if (!on) return err(on.error());
        if (!*on) return ok_status();
        return entry.set_enabled(true);
    }

    UpdaterParts parts_;
    MinisignKey key_;
    SemVer running_;
};

}  // namespace

UpdateSettings build_update_settings() {
#if defined(KROA_UPDATE_ENDPOINT) && defined(KROA_UPDATE_PUBKEY)
    return UpdateSettings{KROA_UPDATE_ENDPOINT, KROA_UPDATE_PUBKEY, ""};
#else
    return {};
#endif
}

InstallLayout default_install_layout(const std::string& data_folder) {
    InstallLayout l;
    l.versions_folder = data_folder + "/versiuni";
    const std::string home = user_home_dir();
    l.program_link = (home.empty() ? std::string(".") : home) + "/.local/bin/kroa";
    l.running_program = own_executable_path();
    l.autostart_entry = XdgAutostart::default_entry_path();
    return l;
}

bool runs_installed_copy(const InstallLayout& layout) {
    std::vector<std::string> folder = resolved_components(layout.versions_folder);
    std::vector<std::string> program = resolved_components(layout.running_program);
    if (folder.empty() || program.size() <= folder.size() + 1) return false;
    for (std::size_t i = 0; i < folder.size(); ++i)
        if (folder[i] != program[i]) return false;
    return true;
}

Result<std::unique_ptr<Updater>> build_updater(const UpdaterParts& parts) {
    if (!updates_set_up(parts.settings)) return err(std::string(kUpdatesNotSetUp));
    if (parts.settings.endpoint.rfind("https://", 0) != 0) return failed("adresa actualizarilor nu e https");
    Result<MinisignKey> key = read_minisign_public_key(parts.settings.public_key);
    if (!key) return err(key.error());
    std::optional<SemVer> running = parse_semver(parts.running_version);
    if (!running) return failed("versiunea programului nu se poate citi");
    if (!parts.restarter) return failed("fara repornire");
    return std::unique_ptr<Updater>(std::make_unique<HttpUpdater>(parts, *key, std::move(*running)));
}

}  // namespace kroa
