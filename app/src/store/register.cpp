#include "store/register.hpp"

#include <algorithm>

#include "base/file_replace.hpp"
#include "base/sha256.hpp"
#include "base/text.hpp"
#include "store/phone_name.hpp"

namespace kroa {

namespace {


Device* first_with_id(std::vector<Device>& devices, std::string_view id) {
    auto it = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == id; });
    return it == devices.end() ? nullptr : &*it;
}

// The names of every phone but `self`, for keeping a new or changed name apart from them.
std::vector<std::string> other_names(const std::vector<Device>& devices, const Device* self) {
    std::vector<std::string> names;
    names.reserve(devices.size());
    for (const auto& d : devices)
        if (&d != self) names.push_back(d.nume);
    return names;
}

// A change was made under the lock: save it. The answer is true, or the save's error.
Result<bool> save_change(const Store& store, const std::vector<Device>& devices) {
    Status st = save_devices(store, devices);
    if (!st) return err(st.error());
    return true;
}

std::string display_name(const Hello& h) {
    std::string name = trim_ws(h.nume);
    if (name.empty()) name = trim_ws(h.producator) + " " + trim_ws(h.model);
    return clean_phone_name(name);
}

}  // namespace

Status save_devices(const Store& store, const std::vector<Device>& devices) {
    Status st = write_file_replace(store.data_folder / kDevicesFile, write_devices(devices), FileAccess::Private);
    if (!st) return err("salvare|" + st.error());
    return st;
}

HelloOutcome register_phone(Store& store, const Hello& hello, const Clock& clock) {
    const std::string key_hash = sha256_hex(hello.key);
    HelloOutcome out;
    auto l = store.state.lock();
    const int64_t now = clock.now_ms();
    auto& devices = l->devices;

    if (Device* known = first_with_id(devices, hello.id)) {
        if (known->key_hash != key_hash) {
            out.refusal = HelloRefusal::WrongKey;
            return out;
        }
        known->ultima_data = now;
        known->ultimul_ip = hello.ip;
        known->android = hello.android;
        known->telefon = hello.report;
        out.state = known->stare;
        out.nume = known->nume;
        out.saved = save_devices(store, devices);
        return out;
    }

    const auto waiting = std::count_if(devices.begin(), devices.end(),
                                       [](const Device& d) { return d.stare == DeviceStatus::asteptare; });
    if (static_cast<std::size_t>(waiting) >= kMaxWaitingPhones) {
        out.refusal = HelloRefusal::TooManyWaiting;
        return out;
    }

    Device d;
    d.id = hello.id;
    d.key_hash = key_hash;
    d.nume = distinct_phone_name(display_name(hello), other_names(devices, nullptr));
    d.model = hello.model;
    d.producator = hello.producator;
    d.android = hello.android;
    d.stare = l->settings.accepta_automat ? DeviceStatus::acceptat : DeviceStatus::asteptare;
    d.prima_data = now;
    d.ultima_data = now;
    d.ultimul_ip = hello.ip;
    d.telefon = hello.report;
    out.state = d.stare;
    out.nume = d.nume;
    out.new_phone = true;
    devices.push_back(std::move(d));
    out.saved = save_devices(store, devices);
    return out;
}

std::optional<Device> authenticate_device(Store& store, std::string_view id, std::string_view key) {
    const std::string key_hash = sha256_hex(key);
    auto l = store.state.lock();
    const Device* d = first_with_id(l->devices, id);
    if (!d || d->key_hash != key_hash || d->stare != DeviceStatus::acceptat) return std::nullopt;
    return *d;
}

std::optional<Device> find_device(Store& store, std::string_view id) {
    auto l = store.state.lock();
    const Device* d = first_with_id(l->devices, id);
    if (!d) return std::nullopt;
    return *d;
}

std::vector<Device> devices_snapshot(Store& store) { return store.state.lock()->devices; }

Result<bool> set_device_state(Store& store, std::string_view id, DeviceStatus state) {
    auto l = store.state.lock();
    Device* d = first_with_id(l->devices, id);
    if (!d) return false;
    d->stare = state;
    return save_change(store, l->devices);
}

Result<bool> remove_device(Store& store, std::string_view id) {
    auto l = store.state.lock();
    const auto removed = std::erase_if(l->devices, [&](const Device& d) { return d.id == id; });
    if (removed == 0) return false;
    return save_change(store, l->devices);
}

Result<bool> rename_device(Store& store, std::string_view id, std::string_view nume) {
    const std::string cleaned = clean_phone_name(nume);
    auto l = store.state.lock();
    Device* d = first_with_id(l->devices, id);
    if (!d) return false;
    d->nume = distinct_phone_name(cleaned, other_names(l->devices, d));
    return save_change(store, l->devices);
}

}  // namespace kroa
