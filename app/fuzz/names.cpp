// File names: those read back from the day folders (recordings, camera clips, day folders)
// and those made from outside text (a phone's name, its own name for a recording).
#include <ctime>

#include "fuzz_check.hpp"
#include "store/clip_name.hpp"
#include "store/filing.hpp"
#include "store/levels.hpp"
#include "store/names.hpp"
#include "store/phone_name.hpp"
#include "store/recording_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kroa;
    const std::string_view name = fuzz::bytes(data, size);

    auto view = read_recording_name(name);
    auto rec = parse_recording_name(name);
    fuzz::require(view.has_value() == rec.has_value(), "both recording name readers agree");
    if (rec) fuzz::require(rec->telefon == view->telefon && rec->sec == view->sec, "both readers read the same");
    if (auto clip = parse_clip_name(name)) fuzz::require(clip->sec < 86'400, "a clip starts within its day");
    (void)is_day_name(name);

    fuzz::require(fuzz::single_safe_component(safe_name(name, 80)), "safe_name gives one safe folder entry");
    const std::string phone = clean_phone_name(name);
    fuzz::require(fuzz::single_safe_component(phone), "a phone's name is one safe folder entry");
    const std::string log = level_log_name(phone);
    fuzz::require(fuzz::single_safe_component(log) && log.size() <= kMaxNameBytes, "a level log's name is one safe entry");
    std::tm local{};
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    const std::string filed = numbered_name(phone_recording_name(local, phone, name), 2);
    fuzz::require(fuzz::single_safe_component(filed) && filed.size() <= kMaxNameBytes,
                  "a filed recording's name is one safe entry");
    return 0;
}
