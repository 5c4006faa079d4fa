// The stored record list: whatever text is stored, the read never fails, and
// every record it gives can be saved again and reads back the same.

#include "features/security/data/LocalNotarisationStore.h"
#include "features/security/data/ProofIdentifiers.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto list = tw::LocalNotarisationStore::decodeList(text);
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
