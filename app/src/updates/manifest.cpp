#include "updates/manifest.hpp"

#include "base/json.hpp"

namespace kroa {

namespace {

Err invalid_manifest(std::string_view what) { return err("actualizare|manifest nevalid (" + std::string(what) + ")"); }

// A string member, once at most; nothing when absent. `bad` is set for a repeated member or
// one that is not a string.
std::optional<std::string> string_member(const JsonValue& object, std::string_view name, bool& bad) {
    if (object.count(name) > 1) {
        bad = true;
        return std::nullopt;
    }
    const JsonValue* v = object.find(name);
    if (v == nullptr) return std::nullopt;
    if (v->kind() != JsonKind::String) {
        bad = true;
        return std::nullopt;
    }
    return v->string_value();
}

}  // namespace

Result<UpdateManifest> read_update_manifest(std::string_view body) {
    Result<JsonValue> parsed = parse_json_strict(body);
    if (!parsed) return invalid_manifest("JSON");
    if (parsed->kind() != JsonKind::Object) return invalid_manifest("JSON");
    const JsonValue& doc = *parsed;

    UpdateManifest m;
    bool bad = false;
    std::optional<std::string> version = string_member(doc, "version", bad);
    if (bad || !version) return invalid_manifest("version");
    std::optional<SemVer> semver = parse_semver(*version);
    if (!semver) return invalid_manifest("version");
    m.version = std::move(*version);
    m.semver = std::move(*semver);
    std::optional<std::string> notes = string_member(doc, "notes", bad);
    if (bad) return invalid_manifest("notes");
    m.notes = notes.value_or("");
    std::optional<std::string> pub_date = string_member(doc, "pub_date", bad);
    if (bad) return invalid_manifest("pub_date");
    m.pub_date = pub_date.value_or("");

    if (doc.count("platforms") != 1) return invalid_manifest("platforms");
    const JsonValue& platforms = *doc.find("platforms");
    if (platforms.kind() != JsonKind::Object) return invalid_manifest("platforms");
    if (platforms.count(kUpdatePlatform) > 1) return invalid_manifest("platforms");
    if (const JsonValue* entry = platforms.find(kUpdatePlatform)) {
        if (entry->kind() != JsonKind::Object) return invalid_manifest(kUpdatePlatform);
        std::optional<std::string> url = string_member(*entry, "url", bad);
        std::optional<std::string> signature = string_member(*entry, "signature", bad);
        if (bad || !url || !signature || url->rfind("https://", 0) != 0 || signature->empty())
            return invalid_manifest(kUpdatePlatform);
        m.platform = UpdatePlatform{std::move(*url), std::move(*signature)};
    }
    return m;
}

}  // namespace kroa
