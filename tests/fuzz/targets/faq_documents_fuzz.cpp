// The FAQ as the database sends it: a JSON list of documents (REST fields),
// published by staff and read by anyone. Any input gives a list or a typed
// error; the list holds only complete entries, in order of position.

#include "core/firebase/firestore/FirestoreValue.h"
#include "features/help/data/FaqRepository.h"
#include "support/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return 0;
    std::vector<std::pair<std::string, tw::FirestoreFields>> documents;
    try {
        for (const auto& item : json) {
            if (!item.is_object() || !item.contains("fields")) continue;
            documents.emplace_back(item.value("name", std::string("doc")), tw::fromRestFields(item["fields"]));
        }
    } catch (const tw::FirestoreFormatError&) {
        return 0;
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    try {
        const auto entries = tw::FaqRepository::parse(documents);
        TW_FUZZ_CHECK(entries.size() <= documents.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            TW_FUZZ_CHECK(entries[i].isComplete());
            TW_FUZZ_CHECK(i == 0 || entries[i - 1].position <= entries[i].position);
            for (const char* language : {"fr", "en", "ar", ""}) {
                (void)entries[i].question(language);
                (void)entries[i].answer(language);
            }
        }
    } catch (const tw::FaqFormatError&) {
    }
    return 0;
}
