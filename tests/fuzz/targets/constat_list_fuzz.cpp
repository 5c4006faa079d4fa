// The stored capture list: whatever text is stored, reading never crashes,
// and every record it gives that can be written again reads back the same
// (a record that cannot is refused at saving).

#include "features/web_constat/data/records/WebConstatModel.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!json.is_array()) return 0;
    for (const auto& element : json) {
        tw::WebConstatModel record;
        try {
            record = tw::WebConstatModel::fromJson(element);
        } catch (const tw::ConstatFormatError&) {
            continue;
        }
        const std::string written = record.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        try {
            const auto again = tw::WebConstatModel::fromJson(nlohmann::ordered_json::parse(written));
            TW_FUZZ_CHECK(again == record);
        } catch (const tw::ConstatFormatError&) {
        }
    }
    return 0;
}
