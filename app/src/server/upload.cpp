// GET /v1/have and PUT /v1/fisier: resumable uploads named by their SHA-256. The staging
// file's size is the only record of progress, so an upload resumes across connections and
// restarts.
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_replace.hpp"
#include "base/json.hpp"
#include "base/sha256.hpp"
#include "server/phone_routes.hpp"
#include "store/filing.hpp"

namespace kroa {

namespace {

constexpr uint64_t kMaxChunk = 64ull << 20;
constexpr std::size_t kCopyBuffer = 256u << 10;
constexpr const char* kDefaultName = "inregistrare.wav";

bool valid_sha256(const std::optional<std::string>& s) {
    return s && s->size() == 64 && s->find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Size of the staging file; 0 when it is missing or cannot be read.
uint64_t staged_size(const std::filesystem::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

HttpReply json_reply(uint16_t status, const TextJson& v) { return HttpReply{status, dump_compact(v)}; }

HttpReply stored_reply() { return json_reply(200, TextJson{{"stare", "exista"}}); }

HttpReply partial_reply(uint16_t status, const char* stare, uint64_t primit) {
    TextJson v;
    v["stare"] = stare;
    v["primit"] = primit;
    return json_reply(status, v);
}

}  // namespace

HttpReply upload_status(PhoneServer& server, const RouteCall& call) {
    auto sha = query_param(call.req.query, "sha256");
    if (!valid_sha256(sha)) return http_reply_error(400, "sha256 invalid");
    if (is_received(*server.store, *sha)) return stored_reply();
    return partial_reply(200, "lipsa", staged_size(partial_upload_path(*server.store, *sha)));
}

std::variant<ChunkHead, HttpReply> read_chunk_head(const HttpRequest& req, const Clock& clock) {
    ChunkHead h;
    auto sha = query_param(req.query, "sha256");
    if (!valid_sha256(sha)) return http_reply_error(400, "sha256 invalid");
    h.sha256 = std::move(*sha);
    h.offset = parse_unsigned_decimal(query_param(req.query, "offset").value_or("")).value_or(0);
    const std::string* size_header = req.header("x-kroa-marime");
    auto announced = size_header ? parse_unsigned_decimal(*size_header) : std::nullopt;
    if (!announced) return http_reply_error(400, "marime lipsa");
    h.announced = *announced;
    const std::string* name_header = req.header("x-kroa-nume");
    h.name = name_header ? percent_decode(*name_header) : std::string(kDefaultName);
    const std::string* time_header = req.header("x-kroa-data");
    h.time_ms = (time_header ? parse_signed_decimal(*time_header) : std::nullopt).value_or(clock.now_ms());
    if (req.content_length > kMaxChunk) return http_reply_error(413, "bucata prea mare");
    return h;
}

HttpReply upload_chunk(PhoneServer& server, const RouteCall& call, const Device& phone) {
    const HttpRequest& req = call.req;
    auto head = read_chunk_head(req, *server.clock);
    if (auto* refused = std::get_if<HttpReply>(&head)) return std::move(*refused);
    const ChunkHead& h = std::get<ChunkHead>(head);

    // From here to the filing, one connection at a time per recording: a second one waits,
    // then sees what the first one left (more bytes, or the recording filed).
    UploadLocks::Held held = server.uploads.lock(h.sha256);
    if (is_received(*server.store, h.sha256)) return stored_reply();

    const std::filesystem::path staging = partial_upload_path(*server.store, h.sha256);
    std::error_code ec;
    std::filesystem::create_directories(staging.parent_path(), ec);
    if (ec || !std::filesystem::is_directory(staging.parent_path(), ec))
        return http_reply_error(507, "nu pot scrie in folderul de primire");
    // The folder's name starts with a dot, which hides it on Linux: nothing to mark.

    const uint64_t have = staged_size(staging);
    if (h.offset != have) return partial_reply(409, "partial", have);
    if (req.content_length > h.announced || h.offset > h.announced - req.content_length)
        return http_reply_error(400, "peste marimea anuntata");

    UniqueFd fd(::open(staging.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) return http_reply_error(507, "nu pot scrie fisierul");
    std::vector<char> buf(kCopyBuffer);
    for (uint64_t left = req.content_length; left > 0;) {
        long n = call.body.read(buf.data(), static_cast<std::size_t>(std::min<uint64_t>(left, buf.size())));
        if (n <= 0) break;  // the phone stopped: keep what came, report it below
        if (!write_all_fd(fd.get(), std::string_view(buf.data(), static_cast<std::size_t>(n))))
            return http_reply_error(507, "disc plin sau fara drept de scriere");
        left -= static_cast<uint64_t>(n);
    }
    ::fsync(fd.get());
    fd.reset();

    const uint64_t now_have = staged_size(staging);
    if (now_have < h.announced) return partial_reply(200, "partial", now_have);
    auto digest = file_sha256_hex(staging.string());
    if (!digest || *digest != h.sha256) {
        std::filesystem::remove(staging, ec);
        return http_reply_error(422, "continut diferit de amprenta; se retrimite");
    }
    auto filed = file_recording(*server.store, phone, h.sha256, staging, h.name, h.time_ms, h.announced, *server.clock);
    if (!filed) return http_reply_error(507, "nu pot muta fisierul: " + filed.error());
    TextJson v;
    v["cale"] = filed->string();
    v["stare"] = "complet";
    return json_reply(200, v);
}

}  // namespace kroa
