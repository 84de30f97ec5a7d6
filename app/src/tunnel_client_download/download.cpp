#include "tunnel_client_download/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/file_replace.hpp"
#include "base/os_error.hpp"
#include "base/sha256.hpp"
#include "tunnel_client_download/package.hpp"
#include "tunnel_client_download/repository.hpp"
#include "tunnel_client_download/signature.hpp"
#include "platform/http_client.hpp"
#include "platform/paths.hpp"

#if defined(KROA_HAS_CLOUDFLARED_KEY)
// The keyring that signs the repository, linked in by the build (app/cmake/incbin.cmake).
extern "C" const char kroa_cloudflared_key_start[];
extern "C" const char kroa_cloudflared_key_end[];
#endif

namespace kroa {

namespace {

constexpr const char* kUserAgent = "Kroa/" KROA_VERSION;
constexpr const char* kComponent = "main";
constexpr const char* kArchitecture = "amd64";
constexpr const char* kPackage = "cloudflared";

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kMaxRelease = 1 * kMiB;
constexpr std::size_t kMaxIndex = 64 * kMiB;
constexpr std::size_t kMaxIndexText = 256 * kMiB;
constexpr std::size_t kMaxPackage = 512 * kMiB;
constexpr std::size_t kMaxClient = 512 * kMiB;
constexpr int64_t kReleaseTimeoutMs = 60'000;
constexpr int64_t kIndexTimeoutMs = 5 * 60'000;
constexpr int64_t kPackageTimeoutMs = 30 * 60'000;

Err failed(std::string_view detail) { return err("descarcare|" + std::string(detail)); }
Err mismatch(std::string_view what) { return err("semnatura|nevalida (" + std::string(what) + ")"); }

// One file of the repository: any 2xx answer's body, else the status as the error.
Result<std::string> fetch(const PackageRepository& repo, const std::string& url, std::size_t max_bytes,
                          int64_t timeout_ms) {
    HttpsRequest get;
    get.url = url;
    get.user_agent = kUserAgent;
    get.ca_file = repo.ca_file;
    get.max_bytes = max_bytes;
    get.total_timeout_ms = timeout_ms;
    Result<HttpAnswer> answer = http_send(get);
    if (!answer) return failed(answer.error());
    if (answer->status < 200 || answer->status > 299) return failed(http_status_text(answer->status));
    return std::move(answer->body);
}

// A file whose size and SHA-256 a signed list gave: more bytes than listed is a mismatch too.
Result<std::string> fetch_listed(const PackageRepository& repo, const std::string& url, uint64_t size,
                                 std::string_view sha256, std::size_t max_bytes, int64_t timeout_ms,
                                 std::string_view what) {
    if (size > max_bytes) return failed(kHttpTooLarge);
    Result<std::string> body = fetch(repo, url, static_cast<std::size_t>(size), timeout_ms);
    if (!body && body.error() == std::string("descarcare|") + kHttpTooLarge) return mismatch(what);
    if (!body) return body;
    if (body->size() != size || sha256_hex(*body) != sha256) return mismatch(what);
    return body;
}

// Writes the checked client beside the target and renames it into place; the part file
// never outlives a failure.
Status install(const std::string& target, std::string_view program) {
    const std::string part = target + ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) return err(os_error_text(errno));
    Status st = write_all_fd(fd, program);
    if (st && ::fchmod(fd, 0755) != 0) st = err(os_error_text(errno));
    if (st && ::fsync(fd) != 0) st = err(os_error_text(errno));
    if (::close(fd) != 0 && st) st = err(os_error_text(errno));
    if (st && ::rename(part.c_str(), target.c_str()) != 0) st = err(os_error_text(errno));
    if (!st) ::unlink(part.c_str());
    return st;
}

}  // namespace

std::optional<PackageRepository> configured_repository() {
#if defined(KROA_HAS_CLOUDFLARED_KEY)
    const std::string base = KROA_CLOUDFLARED_REPO;
    if (base.empty()) return std::nullopt;
    return PackageRepository{base, KROA_CLOUDFLARED_SUITE,
                             std::string(kroa_cloudflared_key_start, kroa_cloudflared_key_end), ""};
#else
    return std::nullopt;
#endif
}

Status download_with_build_settings(const std::string& target) {
    std::optional<PackageRepository> repo = configured_repository();
    if (!repo) return err(std::string(kNoRepositoryText));
    return download_tunnel_client(*repo, target);
}

Status download_tunnel_client(const PackageRepository& repo, const std::string& target) {
    const std::string folder = std::filesystem::path(target).parent_path().string();
    const std::string dists = repo.base_url + "/dists/" + repo.suite + "/";

    // The signed list of the distribution's index files.
    Result<std::string> inrelease = fetch(repo, dists + "InRelease", kMaxRelease, kReleaseTimeoutMs);
    if (!inrelease) return err(inrelease.error());
    if (int e = create_private_folders(folder)) return err(os_error_text(e));
    Result<std::string> release = verified_release_text(*inrelease, repo.keyring, folder);
    if (!release) return err(release.error());
    Result<std::vector<IndexFile>> files = read_release_files(*release);
    if (!files) return failed("fisier ciudat");
    std::optional<IndexFile> index = pick_packages_index(*files, kComponent, kArchitecture);
    if (!index) return failed("fisier ciudat");

    // The package list, checked against the signed list.
    Result<std::string> packed = fetch_listed(repo, dists + index->path, index->size, index->sha256, kMaxIndex,
                                              kIndexTimeoutMs, "Packages SHA-256");
    if (!packed) return err(packed.error());
    Result<std::string> packages = unpack_index(*packed, index->path, kMaxIndexText);
    if (!packages) return failed(packages.error());
    std::optional<PackageEntry> entry = newest_package(*packages, kPackage, kArchitecture);
    if (!entry) return failed("fisier ciudat");

    // The package, checked against the package list, and the program in it.
    Result<std::string> deb = fetch_listed(repo, repo.base_url + "/" + entry->filename, entry->size, entry->sha256,
                                           kMaxPackage, kPackageTimeoutMs, ".deb SHA-256");
    if (!deb) return err(deb.error());
    Result<std::string> program = client_from_deb(*deb, kMaxClient);
    if (!program) return failed(program.error());
    if (!is_x86_64_executable(*program)) return failed("fisier ciudat");
    return install(target, *program);
}

}  // namespace kroa
