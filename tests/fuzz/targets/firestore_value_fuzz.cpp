// The document database's value decoder (REST form) and the plain JSON form
// the models read: any JSON gives a value or FirestoreFormatError, and a
// decoded value survives its own encoding.

#include "core/firebase/firestore/FirestoreValue.h"
#include "support/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    try {
        const tw::FirestoreValue value = tw::fromRestValue(json);
        TW_FUZZ_CHECK(tw::fromRestValue(tw::toRestValue(value)) == value);
        (void)tw::toPlainJson(value).dump();
    } catch (const tw::FirestoreFormatError&) {
    }
    try {
        const tw::FirestoreFields fields = tw::fromRestFields(json);
        TW_FUZZ_CHECK(tw::fromRestFields(tw::toRestFields(fields)) == fields);
    } catch (const tw::FirestoreFormatError&) {
    }
    try {
        (void)tw::fromPlainJson(json);
    } catch (const tw::FirestoreFormatError&) {
    }
    return 0;
}
