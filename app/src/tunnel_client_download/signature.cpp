#include "tunnel_client_download/signature.hpp"

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "base/file_read.hpp"
#include "base/file_replace.hpp"
#include "base/os_error.hpp"
#include "platform/child_process.hpp"

namespace kroa {

namespace {

constexpr int kGpgvTimeoutMs = 30'000;
constexpr std::size_t kGpgvOutputBytes = 64 * 1024;

constexpr std::string_view kBeginMessage = "-----BEGIN PGP SIGNED MESSAGE-----";
constexpr std::string_view kBeginSignature = "-----BEGIN PGP SIGNATURE-----";
constexpr std::string_view kEndSignature = "-----END PGP SIGNATURE-----";

// gpgv's status words that refuse a signature, the most telling first.
constexpr std::string_view kRefusals[] = {"NO_PUBKEY", "BADSIG", "EXPKEYSIG", "REVKEYSIG", "EXPSIG", "ERRSIG"};

Err refused(std::string_view why) { return err("semnatura|nevalida (" + std::string(why) + ")"); }

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// A private folder removed with its content however the check ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent) {
        std::string tmpl = parent + "/.gpgv-XXXXXX";
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
        else error_ = errno;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    int error() const { return error_; }

private:
    std::string path_;
    int error_ = 0;
};

std::optional<std::string_view> status_refusal(std::string_view status) {
    for (std::string_view word : kRefusals) {
        std::string marker = "[GNUPG:] " + std::string(word) + " ";
        if (status.find(marker) != std::string_view::npos) return word;
    }
    return std::nullopt;
}

}  // namespace

bool one_clear_signed_message(std::string_view text) {
    int begins = 0, signatures = 0, ends = 0;
    bool first = true, after_end = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = without_line_end(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (first && line != kBeginMessage) return false;
        first = false;
        if (after_end && !line.empty()) return false;
        if (line == kBeginMessage) ++begins;
        if (line == kBeginSignature) ++signatures;
        if (line == kEndSignature) {
            ++ends;
            after_end = true;
        }
    }
    return begins == 1 && signatures == 1 && ends == 1;
}

Result<std::string> verified_release_text(std::string_view inrelease, std::string_view keyring,
                                          const std::string& work_folder) {
    if (!one_clear_signed_message(inrelease)) return refused("nesemnat");
    ScratchFolder scratch(work_folder);
    if (scratch.path().empty()) return err(os_error_text(scratch.error()));
    const std::string keys = scratch.path() + "/chei.gpg";
    const std::string input = scratch.path() + "/InRelease";
    const std::string output = scratch.path() + "/semnat";
    if (Status w = write_file_replace(keys, keyring, FileAccess::Private); !w) return err(w.error());
    if (Status w = write_file_replace(input, inrelease, FileAccess::Private); !w) return err(w.error());

    Result<HelperRun> run = run_helper(kGpgvPath,
                                       {"--homedir", scratch.path(), "--keyring", keys, "--status-fd", "2",
                                        "--output", output, input},
                                       {"LC_ALL=C"}, kGpgvTimeoutMs, kGpgvOutputBytes);
    if (!run) return refused(run.error());
    // gpgv writes the text out before it has judged the signature: only a clean verdict counts.
    if (std::optional<std::string_view> word = status_refusal(run->error_output)) return refused(*word);
    if (run->exit_code != 0) return refused("gpgv cod " + std::to_string(run->exit_code));
    if (run->error_output.find("[GNUPG:] VALIDSIG ") == std::string::npos) return refused("fara VALIDSIG");
    Result<std::string> text = read_whole_file(output);
    if (!text) return refused("gpgv: " + text.error());
    return text;
}

}  // namespace kroa
