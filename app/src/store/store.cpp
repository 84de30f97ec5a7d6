#include "store/store.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_replace.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"

namespace kroa {

namespace {

constexpr const char* kSettingsFile = "setari.json";

enum class FileRead { Ok, Missing, Failed };

FileRead read_whole(const std::filesystem::path& p, std::string& out) {
    out.clear();
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return FileRead::Failed;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return FileRead::Ok;
}

// Keeps a file that could not be used, instead of letting the defaults overwrite it.
bool set_aside(const std::filesystem::path& p, const Clock& clock) {
    return set_aside_unusable(p, clock.now_ms()).ok();
}

void create_data_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) ::chmod(folder.c_str(), 0700);
}

// Result: whether the loaded settings may be written over setari.json now.
bool load_settings(const std::filesystem::path& folder, SecretBox& secrets, const Clock& clock,
                   StoreState& state) {
    Settings& out = state.settings;
    const auto path = folder / kSettingsFile;
    std::string bytes;
    FileRead r = read_whole(path, bytes);
    out = fresh_settings();  // computed at every start, used only when the file is not
    bool may_write = true;
    if (r == FileRead::Ok) {
        if (auto read = read_settings_text(bytes)) {
            out = std::move(*read);
        } else {
            r = FileRead::Failed;
        }
    }
    if (r == FileRead::Failed) may_write = set_aside(path, clock);

    // Legacy single account: kept only when there is no account list yet.
    if (!out.web_utilizator.empty() && !out.web_parola.empty() && out.web_conturi.empty())
        out.web_conturi.push_back(WebAccount{out.web_utilizator, out.web_parola, std::nullopt});
    out.web_utilizator.clear();
    out.web_parola.clear();

    // A token that cannot be opened is not known in memory, but kept as stored.
    for (auto [token, file] : {std::pair{&out.tunel_token, &state.tunel_token_file},
                               std::pair{&out.cf_token, &state.cf_token_file}}) {
        file->stored = std::move(*token);
        token->clear();
        if (file->stored.empty()) continue;
        auto plain = secrets.unprotect(file->stored);
        if (plain) file->plain = *token = std::move(*plain);
        else file->eroare = "cheie|" + plain.error();
    }
    return may_write;
}

std::vector<Device> load_devices(const std::filesystem::path& folder, const Clock& clock) {
    const auto path = folder / kDevicesFile;
    std::string bytes;
    FileRead r = read_whole(path, bytes);
    if (r == FileRead::Ok) {
        if (auto devices = read_devices(bytes)) return std::move(*devices);
    }
    if (r != FileRead::Missing) set_aside(path, clock);
    return {};
}

std::unordered_set<std::string> load_received(const std::filesystem::path& folder) {
    std::unordered_set<std::string> received;
    FILE* f = std::fopen((folder / kReceivedFile).c_str(), "rbe");
    if (!f) return received;
    std::setvbuf(f, nullptr, _IOFBF, 8192);
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = ::getline(&line, &cap, f)) > 0) {
        std::string_view text(line, static_cast<size_t>(n));
        if (text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (!valid_utf8(text)) break;
        std::string hash = trim_ws(text);
        if (!hash.empty()) received.insert(std::move(hash));
    }
    std::free(line);
    std::fclose(f);
    return received;
}

// The text setari.json gets for a token: an unchanged token as the file holds it (a
// protected one byte for byte, also when it could not be opened); anything else protected
// anew. When protecting fails, what the file held stays (a token the user gave anew and
// cannot be protected is left out: never written in the clear); the caller hears why.
std::string token_text(SecretBox& secrets, const std::string& plain, const TokenInFile& file, std::string& problem) {
    const bool unchanged = plain == file.plain && !file.stored.empty();
    if (unchanged && is_protected_secret(file.stored)) return file.stored;
    if (plain.empty()) return {};
    auto sealed = secrets.protect(plain);
    if (sealed) return std::move(*sealed);
    problem = "salvare|" + sealed.error();
    return unchanged ? file.stored : std::string();
}

Status write_settings_file(Store& store, const Settings& s, const TokenInFile& tunel, const TokenInFile& cf) {
    if (!valid_utf8(s.inbox)) return err("salvare|" + os_error_text(EILSEQ));
    std::string problem;
    StoredTokens stored{token_text(store.secrets(), s.tunel_token, tunel, problem),
                        token_text(store.secrets(), s.cf_token, cf, problem)};
    Status st = write_file_replace(store.data_folder / kSettingsFile, settings_file_text(s, stored),
                                   FileAccess::Private);
    if (!st) return err("salvare|" + st.error());
    if (!problem.empty()) return err(problem);
    return ok_status();
}

}  // namespace

Store::Store(std::filesystem::path folder, StoreState initial, std::shared_ptr<SecretBox> secrets)
    : data_folder(std::move(folder)), state("store", std::move(initial)), secrets_(std::move(secrets)) {}

StoreHandle load_store(const std::filesystem::path& data_folder, std::shared_ptr<SecretBox> secrets,
                       const Clock& clock) {
    create_data_folder(data_folder);
    StoreState initial;
    const bool may_write = load_settings(data_folder, *secrets, clock, initial);
    initial.devices = load_devices(data_folder, clock);
    initial.received = load_received(data_folder);
    auto store = std::make_shared<Store>(data_folder, std::move(initial), std::move(secrets));
    // Rewritten at every start: ignored and legacy keys disappear, plain tokens get protected.
    if (may_write) (void)save_settings(*store);
    return store;
}

Result<TokenInFile> seal_new_token(SecretBox& secrets, std::string plain) {
    if (plain.empty()) return TokenInFile{};
    auto sealed = secrets.protect(plain);
    if (!sealed) return err("token_nesalvat|" + sealed.error());
    return TokenInFile{std::move(*sealed), std::move(plain), {}};
}

Settings settings_snapshot(Store& store) { return store.state.lock()->settings; }

Status save_settings(Store& store) {
    std::lock_guard<std::mutex> order(store.settings_file_mu_);
    Settings s;
    TokenInFile tunel, cf;
    {
        auto l = store.state.lock();
        s = l->settings;
        tunel = l->tunel_token_file;
        cf = l->cf_token_file;
    }
    return write_settings_file(store, s, tunel, cf);
}

}  // namespace kroa
