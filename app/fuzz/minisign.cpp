// The minisign readers: the configured public key and a manifest's package signature, and
// the check of a signature that reads against a fixed key.
#include "updates/minisign.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const std::string_view text = fuzz::bytes(data, size);
    auto key = read_minisign_public_key(text);
    auto sig = read_minisign_signature(text);
    if (sig) {
        fuzz::require(sig->trusted_comment.find('\n') == std::string::npos, "a trusted comment is one line");
        MinisignKey fixed;
        fixed.key_id = sig->key_id;
        // Random key bytes are rarely a valid point; either way the check only answers.
        for (std::size_t i = 0; i < fixed.public_key.size(); ++i) fixed.public_key[i] = static_cast<uint8_t>(i * 7);
        auto checked = verify_minisign(key ? *key : fixed, *sig, text);
        fuzz::require(checked || checked.error().rfind("actualizare|", 0) == 0, "a failed check names its code");
    }
    return 0;
}
