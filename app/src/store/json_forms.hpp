// JSON forms of the records that other parts of Kroa own: kit files, web sessions, the labels
// of a recording, a phone's level upload, the camera state, the kit summary and the reply of
// making a kit. Only keys, order, types and defaults live here (each record's members listed
// once, base/json_fields.hpp); their meaning lives with their owners.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/json_fields.hpp"
#include "base/result.hpp"

namespace kroa {

struct KitCont {
    std::string utilizator;
    std::string parola;  // password hash text

    bool operator==(const KitCont&) const = default;
};

constexpr auto json_fields(std::type_identity<KitCont>) {
    return json_record("KitCont", req("utilizator", &KitCont::utilizator), req("parola", &KitCont::parola));
}

struct Kit {
    uint32_t kroakit = 1;
    std::string loc;
    std::string adresa;
    std::string tunel_token;
    std::vector<KitCont> conturi;
    std::string creat;  // "%Y-%m-%d %H:%M" local; empty when the file has none

    bool operator==(const Kit&) const = default;
};

// A kit file may lack "creat"; a written one always has it.
constexpr auto json_fields(std::type_identity<Kit>) {
    return json_record("Kit", req("kroakit", &Kit::kroakit), req("loc", &Kit::loc), req("adresa", &Kit::adresa),
                       req("tunel_token", &Kit::tunel_token), req("conturi", &Kit::conturi),
                       opt("creat", &Kit::creat));
}

struct Session {
    std::string utilizator;
    int64_t expira = 0;  // ms since 1970 UTC

    bool operator==(const Session&) const = default;
};

constexpr auto json_fields(std::type_identity<Session>) {
    return json_record("Session", req("utilizator", &Session::utilizator), req("expira", &Session::expira));
}

inline constexpr uint32_t kAnalysisVersion = 1;

struct Analiza {
    uint32_t v = kAnalysisVersion;
    uint64_t marime = 0;
    uint32_t n = 0;
    // category → {patches at or above the threshold, highest score in percent}
    std::map<std::string, std::array<uint32_t, 2>> g;
    uint32_t conv = 0;
    uint32_t media = 0;
    std::vector<std::pair<std::string, uint32_t>> top;  // class name, percent

    bool operator==(const Analiza&) const = default;
};

constexpr auto json_fields(std::type_identity<Analiza>) {
    using A = Analiza;
    return json_record("Analiza", req("v", &A::v), req("marime", &A::marime), req("n", &A::n), req("g", &A::g),
                       req("conv", &A::conv), req("media", &A::media), req("top", &A::top));
}

// A phone's level upload: the day and that day's level rows as the phone wrote them.
struct In {
    std::string zi;
    std::string randuri;

    bool operator==(const In&) const = default;
};

constexpr auto json_fields(std::type_identity<In>) {
    return json_record("In", req("zi", &In::zi), req("randuri", &In::randuri));
}

struct CamStatus {
    bool activa = false;
    std::string eroare;
    bool paza = false;
    bool filmeaza = false;
    float miscare = 0;  // percent of the picture in motion
    std::string paza_eroare;

    bool operator==(const CamStatus&) const = default;
};

constexpr auto json_fields(std::type_identity<CamStatus>) {
    using C = CamStatus;
    return json_record("CamStatus", req("activa", &C::activa), req("eroare", &C::eroare), req("paza", &C::paza),
                       req("filmeaza", &C::filmeaza), req("miscare", &C::miscare),
                       req("paza_eroare", &C::paza_eroare));
}

// The kit waiting to be applied, as the status shows it.
struct KitSummary {
    std::string fisier;
    std::string loc;
    std::string adresa;
    std::vector<std::string> conturi;  // account names

    bool operator==(const KitSummary&) const = default;
};

constexpr auto json_fields(std::type_identity<KitSummary>) {
    using K = KitSummary;
    return json_record("KitSummary", req("fisier", &K::fisier), req("loc", &K::loc), req("adresa", &K::adresa),
                       req("conturi", &K::conturi));
}

KitSummary kit_summary(const Kit& kit, std::string path);

// The reply of making a kit.
struct KitMade {
    std::string fisier;
    std::string adresa;
    std::string utilizator;
    std::string parola;  // clear password, shown once

    bool operator==(const KitMade&) const = default;
};

constexpr auto json_fields(std::type_identity<KitMade>) {
    using K = KitMade;
    return json_record("KitMade", req("fisier", &K::fisier), req("adresa", &K::adresa),
                       req("utilizator", &K::utilizator), req("parola", &K::parola));
}

// Kit files (pretty).
Result<Kit> read_kit(std::string_view text);
std::string write_kit(const Kit& kit);

// sesiuni-web.json: session id → Session, compact. One bad session fails the whole file.
Result<Session> read_session(std::string_view text);
Result<std::map<std::string, Session>> read_sessions(std::string_view text);
std::string write_sessions(const std::map<std::string, Session>& sessions);

// One Analiza, compact, `g` in byte order of its names; etichete.json: file name → Analiza,
// compact, names in byte order. One bad entry fails the whole file.
Result<Analiza> read_analysis(std::string_view text);
std::string write_analysis(const Analiza& a);
Result<std::map<std::string, Analiza>> read_label_map(std::string_view text);
std::string write_label_map(const std::map<std::string, Analiza>& labels);

Result<In> read_level_report(std::string_view text);

std::string write_kit_made(const KitMade& k);

}  // namespace kroa
