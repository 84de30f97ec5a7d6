#include "updates/manifest.hpp"

#include "base/json.hpp"

namespace kroa {

namespace {

Err invalid(std::string_view what) { return err("actualizare|manifest nevalid (" + std::string(what) + ")"); }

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
    if (!parsed) return invalid("JSON");
    if (parsed->kind() != JsonKind::Object) return invalid("JSON");
    const JsonValue& doc = *parsed;

    UpdateManifest m;
    bool bad = false;
    std::optional<std::string> version = string_member(doc, "version", bad);
    if (bad || !version) return invalid("version");
    std::optional<SemVer> semver = parse_semver(*version);
    if (!semver) return invalid("version");
    m.version = std::move(*version);
    m.semver = std::move(*semver);
    std::optional<std::string> notes = string_member(doc, "notes", bad);
    if (bad) return invalid("notes");
    m.notes = notes.value_or("");
    std::optional<std::string> pub_date = string_member(doc, "pub_date", bad);
    if (bad) return invalid("pub_date");
    m.pub_date = pub_date.value_or("");

    if (doc.count("platforms") != 1) return invalid("platforms");
    const JsonValue& platforms = *doc.find("platforms");
    if (platforms.kind() != JsonKind::Object) return invalid("platforms");
    if (platforms.count(kUpdatePlatform) > 1) return invalid("platforms");
    if (const JsonValue* entry = platforms.find(kUpdatePlatform)) {
        if (entry->kind() != JsonKind::Object) return invalid(kUpdatePlatform);
        std::optional<std::string> url = string_member(*entry, "url", bad);
        std::optional<std::string> signature = string_member(*entry, "signature", bad);
        if (bad || !url || !signature || url->rfind("https://", 0) != 0 || signature->empty())
            return invalid(kUpdatePlatform);
        m.platform = UpdatePlatform{std::move(*url), std::move(*signature)};
    }
    return m;
}

}  // namespace kroa
