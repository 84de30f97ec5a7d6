// The phone register: the phones that said hello to this PC, kept in the store behind its
// one lock and saved whole as telefoane.json (0600) before the lock is released.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace kroa {

// What a phone's hello carries. The phone server has checked the lengths of id and key.
struct Hello {
    std::string id;
    std::string key;
    std::string nume;
    std::string model;
    std::string producator;
    std::string android;
    std::string ip;  // the peer's address without port; empty when unknown
    PhoneState report;
};

enum class HelloRefusal {
    None,
    WrongKey,        // a known id with another key: 403 "cheie gresita"
    TooManyWaiting,  // a new id while 10 phones wait: 429 "prea multe telefoane noi in asteptare"
};

struct HelloOutcome {
    HelloRefusal refusal = HelloRefusal::None;
    DeviceStatus state = DeviceStatus::asteptare;  // the phone's state; only when not refused
    bool new_phone = false;                        // this hello added the phone
    std::string nume;                              // its stored display name; only when not refused
    // Whether telefoane.json was written: "salvare|<system text>" when not. The register in
    // memory keeps the change either way and the next save writes it; the phone's reply does
    // not depend on it.
    Status saved = ok_status();
};

// Waiting phones beyond which new ids are refused, also when new phones are accepted
// automatically.
inline constexpr std::size_t kMaxWaitingPhones = 10;

// A known id with the right key refreshes ultima_data, ultimul_ip, android and telefon and
// keeps its state; a new id is appended, waiting or (accepta_automat) accepted, with a
// display name made distinct from "PC" and from the other phones.
HelloOutcome register_phone(Store& store, const Hello& hello, const Clock& clock);

// A copy of the first phone with this id when the key matches and the phone is accepted.
std::optional<Device> authenticate_device(Store& store, std::string_view id, std::string_view key);

// A copy of the first phone with this id, whatever its state.
std::optional<Device> find_device(Store& store, std::string_view id);

// A copy of the whole register, in its order.
std::vector<Device> devices_snapshot(Store& store);

// The operations below answer whether a phone with that id was found (removed). A change is
// saved before the lock is released; when the save fails the answer is the error
// "salvare|<system text>" and memory keeps the change.
Result<bool> set_device_state(Store& store, std::string_view id, DeviceStatus state);
Result<bool> remove_device(Store& store, std::string_view id);
// The new name is cleaned, then made distinct from "PC" and the other phones' names.
Result<bool> rename_device(Store& store, std::string_view id, std::string_view nume);

// Writes telefoane.json (0600) from the list. Called with the store lock held.
// Error: "salvare|<system text>".
Status save_devices(const Store& store, const std::vector<Device>& devices);

}  // namespace kroa
