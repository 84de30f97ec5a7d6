// The day list and the day view, built from the recordings folder alone: day folders,
// recordings and clips by their names, labels, notes and level logs. Nothing is cached and
// nothing fails: what cannot be read is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/json_fields.hpp"
#include "store/level_row.hpp"
#include "store/notes.hpp"
#include "store/sources.hpp"

namespace kroa {

class Store;

struct DaySummary {
    std::string zi;
    uint32_t zgomote = 0;
    uint64_t secunde = 0;  // summed in 64 bits: durations come from file names

    bool operator==(const DaySummary&) const = default;
};

constexpr auto json_fields(std::type_identity<DaySummary>) {
    using D = DaySummary;
    return json_record("DaySummary", req("zi", &D::zi), req("zgomote", &D::zgomote), req("secunde", &D::secunde));
}

struct LevelSeries {
    std::string telefon;
    std::vector<LevelPoint> puncte;

    bool operator==(const LevelSeries&) const = default;
};

constexpr auto json_fields(std::type_identity<LevelSeries>) {
    return json_record("LevelSeries", req("telefon", &LevelSeries::telefon), req("puncte", &LevelSeries::puncte));
}

struct NoiseEvent {
    std::string ora;
    uint32_t sec = 0;
    uint32_t durata = 0;
    uint32_t varf = 0;
    std::string telefon;
    std::string cale;
    uint64_t marime = 0;
    std::vector<std::string> etichete;
    std::vector<std::pair<std::string, uint32_t>> sunete;
    std::string nota;

    bool operator==(const NoiseEvent&) const = default;
};

constexpr auto json_fields(std::type_identity<NoiseEvent>) {
    using E = NoiseEvent;
    return json_record("NoiseEvent", req("ora", &E::ora), req("sec", &E::sec), req("durata", &E::durata),
                       req("varf", &E::varf), req("telefon", &E::telefon), req("cale", &E::cale),
                       req("marime", &E::marime), req("etichete", &E::etichete), req("sunete", &E::sunete),
                       req("nota", &E::nota));
}

struct ClipEntry {
    std::string ora;
    uint32_t sec = 0;
    uint32_t durata = 0;
    uint32_t miscare = 0;
    std::string cale;
    uint64_t marime = 0;
    std::string nota;

    bool operator==(const ClipEntry&) const = default;
};

constexpr auto json_fields(std::type_identity<ClipEntry>) {
    using C = ClipEntry;
    return json_record("ClipEntry", req("ora", &C::ora), req("sec", &C::sec), req("durata", &C::durata),
                       req("miscare", &C::miscare), req("cale", &C::cale), req("marime", &C::marime),
                       req("nota", &C::nota));
}

struct DayView {
    std::string zi;
    std::vector<LevelSeries> niveluri;
    std::vector<NoiseEvent> evenimente;
    std::vector<ClipEntry> clipuri;

    bool operator==(const DayView&) const = default;
};

constexpr auto json_fields(std::type_identity<DayView>) {
    return json_record("DayView", req("zi", &DayView::zi), req("niveluri", &DayView::niveluri),
                       req("evenimente", &DayView::evenimente), req("clipuri", &DayView::clipuri));
}

// One entry of a day folder as the listing gives it.
struct FolderEntry {
    std::string name;
    std::string path;  // folder joined with name
    uint64_t size = 0;
};

// Day folders of the recordings folder, newest first, each with the number and total
// seconds of its recordings whose source the filter lets through.
std::vector<DaySummary> list_days(const std::string& inbox, const SourceFilter& allowed_sources);

// The view of one day; a day text that is not a date gives three empty lists.
DayView day_data(const std::string& inbox, std::string_view day, const SourceFilter& allowed_sources);

// The same, for the recordings folder of the settings.
std::vector<DaySummary> list_days(Store& store, const SourceFilter& allowed_sources);
DayView day_data(Store& store, std::string_view day, const SourceFilter& allowed_sources);
// The window's day view: every source.
DayView day_data_command(Store& store, std::string_view day);

// Every recording of a day folder with its labels and note, by start time then source.
std::vector<NoiseEvent> list_day_recordings(const std::string& day_folder);

// A clip entry when the folder entry's name is a clip's name.
std::optional<ClipEntry> clip_entry(const NoteMap& notes, const FolderEntry& entry);

// Text forms for the window (compact, members in declaration order).
std::string day_list_to_json(const std::vector<DaySummary>& days);
std::string day_data_to_json(const DayView& view);
// Value forms for the web page server (members ordered by name).
ValueJson list_to_value(const std::vector<DaySummary>& days);
ValueJson day_data_to_value(const DayView& view);

}  // namespace kroa
