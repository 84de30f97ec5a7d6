#include "store/records.hpp"

namespace kroa {

std::string_view device_status_text(DeviceStatus s) {
    switch (s) {
        case DeviceStatus::asteptare: return "asteptare";
        case DeviceStatus::acceptat: return "acceptat";
        case DeviceStatus::refuzat: return "refuzat";
    }
    return "asteptare";
}

std::optional<DeviceStatus> device_status_from_text(std::string_view text) {
    for (DeviceStatus s : {DeviceStatus::asteptare, DeviceStatus::acceptat, DeviceStatus::refuzat})
        if (device_status_text(s) == text) return s;
    return std::nullopt;
}

Status read_value(const JsonValue& v, DeviceStatus& out) {
    const std::string* text = nullptr;
    if (v.kind() == JsonKind::String) {
        text = &v.string_value();
    } else if (v.kind() == JsonKind::Object && v.members().size() == 1 &&
               v.members()[0].second.is_null()) {
        text = &v.members()[0].first;
    } else {
        return json_type_error(v, "enum DeviceStatus");
    }
    auto s = device_status_from_text(*text);
    if (!s) return err("json|unknown variant `" + *text + "` of enum DeviceStatus");
    out = *s;
    return ok_status();
}

DeviceView device_view(const Device& d) { return copy_same_keys<DeviceView>(d); }

WebAccountView account_view(const WebAccount& a) { return copy_same_keys<WebAccountView>(a); }

Result<std::vector<Device>> read_devices(std::string_view text) {
    return read_json_text<std::vector<Device>>(text);
}

std::string write_devices(const std::vector<Device>& devices) { return dump_pretty(to_text(devices)); }

}  // namespace kroa
