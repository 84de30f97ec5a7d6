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
constexpr const char* kDevicesFile = "telefoane.json";
constexpr const char* kReceivedFile = "primite.txt";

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
    const auto aside = p.string() + ".stricat-" + std::to_string(clock.now_ms());
    return ::rename(p.c_str(), aside.c_str()) == 0;
}

void create_data_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) ::chmod(folder.c_str(), 0700);
}

// Result: whether the loaded settings may be written over setari.json now.
bool load_settings(const std::filesystem::path& folder, SecretBox& secrets, const Clock& clock,
                   Settings& out) {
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

    // A token that cannot be opened (another key, damaged) is dropped; the user enters it again.
    for (std::string* token : {&out.tunel_token, &out.cf_token}) {
        auto plain = secrets.unprotect(*token);
        *token = plain ? std::move(*plain) : std::string();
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

Status write_settings_file(Store& store, const Settings& s) {
    if (!valid_utf8(s.inbox)) return err("salvare|" + os_error_text(EILSEQ));
    StoredTokens stored;
    std::string problem;
    for (auto [plain, out] : {std::pair{&s.tunel_token, &stored.tunel_token}, std::pair{&s.cf_token, &stored.cf_token}}) {
        if (plain->empty()) continue;
        auto sealed = store.secrets().protect(*plain);
        // Never fall back to writing the token in the clear: it is left out of the file and
        // stays in memory; the caller hears why.
        if (sealed) *out = std::move(*sealed);
        else problem = "salvare|" + sealed.error();
    }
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
    const bool may_write = load_settings(data_folder, *secrets, clock, initial.settings);
    initial.devices = load_devices(data_folder, clock);
    initial.received = load_received(data_folder);
    auto store = std::make_shared<Store>(data_folder, std::move(initial), std::move(secrets));
    // Rewritten at every start: ignored and legacy keys disappear, plain tokens get protected.
    if (may_write) (void)save_settings(*store);
    return store;
}

Settings settings_snapshot(Store& store) { return store.state.lock()->settings; }

Status save_settings(Store& store) {
    std::lock_guard<std::mutex> order(store.settings_file_mu_);
    return write_settings_file(store, settings_snapshot(store));
}

}  // namespace kroa
