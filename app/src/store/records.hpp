// The records kept by the store: phones (telefoane.json), web accounts and the listening
// schedule (both inside setari.json), with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kroa {

enum class DeviceStatus { asteptare, acceptat, refuzat };

std::string_view device_status_text(DeviceStatus s);
std::optional<DeviceStatus> device_status_from_text(std::string_view text);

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

DeviceView device_view(const Device& d);

struct WebAccount {
    std::string utilizator;
    std::string parola;  // password hash text, never a clear password
    std::optional<std::vector<std::string>> surse;  // absent: every source

    bool operator==(const WebAccount&) const = default;
};

// An account as the page sees it: no password hash.
struct WebAccountView {
    std::string utilizator;
    std::optional<std::vector<std::string>> surse;

    bool operator==(const WebAccountView&) const = default;
};

WebAccountView account_view(const WebAccount& a);

struct Interval {
    std::vector<uint8_t> zile;  // weekdays, Monday = 1
    std::string de;             // "HH:MM" local
    std::string pana;           // "HH:MM" local

    bool operator==(const Interval&) const = default;
};

struct Program {
    bool activ = false;
    std::vector<Interval> intervale;

    bool operator==(const Program&) const = default;
};

// Readers, for use inside other records (RecordReader) and on their own (read_json_text).
Status read_value(const JsonValue& v, DeviceStatus& out);
Status read_value(const JsonValue& v, PhoneState& out);
Status read_value(const JsonValue& v, Device& out);
Status read_value(const JsonValue& v, WebAccount& out);
Status read_value(const JsonValue& v, Interval& out);
Status read_value(const JsonValue& v, Program& out);

// Text form (declaration order). A WebAccount without sources has no "surse"; a
// WebAccountView writes null for it.
TextJson to_text(const PhoneState& p);
TextJson to_text(const Device& d);
TextJson to_text(const DeviceView& d);
TextJson to_text(const WebAccount& a);
TextJson to_text(const WebAccountView& a);
TextJson to_text(const Interval& i);
TextJson to_text(const Program& p);

// Value form (members by name).
ValueJson to_value(const PhoneState& p);
ValueJson to_value(const DeviceView& d);
ValueJson to_value(const WebAccountView& a);
ValueJson to_value(const Interval& i);
ValueJson to_value(const Program& p);
inline ValueJson program_to_value(const Program& p) { return to_value(p); }

// telefoane.json: an array of Device, pretty; "[]" when empty. Any fault fails it whole.
Result<std::vector<Device>> read_devices(std::string_view text);
std::string write_devices(const std::vector<Device>& devices);

}  // namespace kroa
