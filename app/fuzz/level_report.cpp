// The body of POST /v1/niveluri: a day and its level rows.
#include "fuzz_check.hpp"
#include "store/json_forms.hpp"
#include "store/levels.hpp"
#include "store/recording_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const auto write = [](const In& in) { return dump_compact(to_text(in)); };
    auto in = fuzz::read_round_trip(fuzz::bytes(data, size), read_level_report, write, "a report written reads back the same");
    if (!in) return 0;
    // What the store does next without a folder: the day must be a plain date, then the rows.
    if (is_day_name(in->zi)) fuzz::require(fuzz::single_safe_component(in->zi), "a day's name is one folder entry");
    (void)level_log_text(in->randuri);
    return 0;
}
