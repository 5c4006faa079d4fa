// The stored record list: whatever text is stored, the read never fails,
// every record it gives can be saved again and reads back the same, and the
// fast reader gives what the reference reader gives.

#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto list = tw::LocalNotarisationStore::decodeList(text);
    const auto reference = tw::LocalNotarisationStore::decodeListReference(text);
    TW_FUZZ_CHECK(list.complete == reference.complete);
    TW_FUZZ_CHECK(list.records.size() == reference.records.size());
    for (std::size_t i = 0; i < list.records.size() && i < reference.records.size(); ++i) {
        auto a = list.records[i];
        // A record without a timestamp reads with the current time, once per read.
        if (a.timestamp != reference.records[i].timestamp &&
            std::llabs(a.timestamp - reference.records[i].timestamp) < 60000) {
            a.timestamp = reference.records[i].timestamp;
        }
        TW_FUZZ_CHECK(a == reference.records[i]);
    }
    for (const auto& record : list.records) {
        bool storable = true;
        try {
            record.requireValidIdentifiers();
        } catch (const tw::InvalidIdentifierError&) {
            storable = false;
        }
        TW_FUZZ_CHECK(storable);
    }
    const auto again = tw::LocalNotarisationStore::decodeList(tw::LocalNotarisationStore::encodeList(list.records));
    TW_FUZZ_CHECK(again.complete);
    TW_FUZZ_CHECK(again.records == list.records);
    return 0;
}
