// The records kept by the store: phones (telefoane.json), web accounts and the listening
// schedule (both inside setari.json), each with its members described once for every JSON
// form (base/json_fields.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "base/json_fields.hpp"
#include "base/result.hpp"

namespace kroa {

enum class DeviceStatus { asteptare, acceptat, refuzat };

std::string_view device_status_text(DeviceStatus s);
std::optional<DeviceStatus> device_status_from_text(std::string_view text);
inline std::string_view json_enum_text(DeviceStatus s) { return device_status_text(s); }
// The state is its text; {"acceptat": null}, an object whose only member names the state,
// is read too.
Status read_value(const JsonValue& v, DeviceStatus& out);

// A phone's own report from its latest hello. The defaults are those of a stored phone
// without a report.
struct PhoneState {
    bool asculta = false;
    int32_t prag = 0;
    int32_t baterie = 0;  // -1: not reported
    bool incarca = false;
    int64_t liber_mb = 0;  // -1: not reported
    std::string eroare;

    bool operator==(const PhoneState&) const = default;
};

constexpr auto json_fields(std::type_identity<PhoneState>) {
    using P = PhoneState;
    return json_record("PhoneState", req("asculta", &P::asculta), req("prag", &P::prag),
                       req("baterie", &P::baterie), req("incarca", &P::incarca), req("liber_mb", &P::liber_mb),
                       req("eroare", &P::eroare));
}

struct Device {
    std::string id;
    std::string key_hash;  // sha256 of the phone's key, lower-case hex
    std::string nume;
    std::string model;
    std::string producator;
    std::string android;
    DeviceStatus stare = DeviceStatus::asteptare;
    int64_t prima_data = 0;   // ms since 1970 UTC
    int64_t ultima_data = 0;  // ms since 1970 UTC
    std::string ultimul_ip;
    uint64_t fisiere = 0;
    uint64_t octeti = 0;
    PhoneState telefon;

    bool operator==(const Device&) const = default;
};

// A phone as the page sees it: everything but the key hash.
struct DeviceView {
    std::string id;
    std::string nume;
    std::string model;
    std::string producator;
    std::string android;
    DeviceStatus stare = DeviceStatus::asteptare;
    int64_t prima_data = 0;
    int64_t ultima_data = 0;
    std::string ultimul_ip;
    uint64_t fisiere = 0;
    uint64_t octeti = 0;
    PhoneState telefon;

    bool operator==(const DeviceView&) const = default;
};

// Device and DeviceView share their members but the key hash, which only the stored phone
// has.
template <class D>
constexpr auto device_fields(std::string_view name) {
    constexpr auto key_hash = [] {
        if constexpr (std::is_same_v<D, Device>)
            return std::tuple{req("key_hash", &Device::key_hash)};
        else
            return std::tuple{};
    }();
    return json_record(name, std::tuple_cat(std::tuple{req("id", &D::id)}, key_hash,
                                            std::tuple{req("nume", &D::nume),
                                                       req("model", &D::model),
                                                       req("producator", &D::producator),
                                                       req("android", &D::android),
                                                       req("stare", &D::stare),
                                                       req("prima_data", &D::prima_data),
                                                       req("ultima_data", &D::ultima_data),
                                                       req("ultimul_ip", &D::ultimul_ip),
                                                       req("fisiere", &D::fisiere),
                                                       req("octeti", &D::octeti),
                                                       opt("telefon", &D::telefon)}));
}
constexpr auto json_fields(std::type_identity<Device>) { return device_fields<Device>("Device"); }
constexpr auto json_fields(std::type_identity<DeviceView>) { return device_fields<DeviceView>("DeviceView"); }

DeviceView device_view(const Device& d);

struct WebAccount {
    std::string utilizator;
    std::string parola;  // password hash text, never a clear password
    std::optional<std::vector<std::string>> surse;  // absent: every source

    bool operator==(const WebAccount&) const = default;
};

// Stored, an account without sources has no "surse".
constexpr auto json_fields(std::type_identity<WebAccount>) {
    using A = WebAccount;
    return json_record("WebAccount", req("utilizator", &A::utilizator), req("parola", &A::parola),
                       opt("surse", &A::surse).left_out_when_empty());
}

// An account as the page sees it: no password hash.
struct WebAccountView {
    std::string utilizator;
    std::optional<std::vector<std::string>> surse;

    bool operator==(const WebAccountView&) const = default;
};

// Shown, an account without sources has "surse": null.
constexpr auto json_fields(std::type_identity<WebAccountView>) {
    using A = WebAccountView;
    return json_record("WebAccountView", req("utilizator", &A::utilizator), opt("surse", &A::surse));
}

WebAccountView account_view(const WebAccount& a);

struct Interval {
    std::vector<uint8_t> zile;  // weekdays, Monday = 1
    std::string de;             // "HH:MM" local
    std::string pana;           // "HH:MM" local

    bool operator==(const Interval&) const = default;
};

constexpr auto json_fields(std::type_identity<Interval>) {
    return json_record("Interval", req("zile", &Interval::zile), req("de", &Interval::de),
                       req("pana", &Interval::pana));
}

struct Program {
    bool activ = false;
    std::vector<Interval> intervale;

    bool operator==(const Program&) const = default;
};

constexpr auto json_fields(std::type_identity<Program>) {
    return json_record("Program", req("activ", &Program::activ), req("intervale", &Program::intervale));
}

// telefoane.json: an array of Device, pretty; "[]" when empty. Any fault fails it whole.
Result<std::vector<Device>> read_devices(std::string_view text);
std::string write_devices(const std::vector<Device>& devices);

}  // namespace kroa
