#pragma once

#include "core/firebase/firestore/FirestoreValue.h"

#include <cstdint>
#include <string>

namespace tw {

// Whether the phrase on this device is the one the signed-in account is bound to.
enum class IdentityBindingStatus {
    matches,  // the stored check is equal, or the phrase opened the account's data
    mismatch, // the account belongs to another phrase
    unbound,  // nothing to compare: no identity document and no sampled data
    unknown,  // the evaluation could not be made
};

const char* identityBindingStatusName(IdentityBindingStatus status);

// The identity document `users/{uid}/identity/current` as the program sees it.
struct IdentityRecord {
    static constexpr std::int64_t kVersion = 1;

    std::int64_t version = kVersion;
    std::string check;

    // `version` and `check`; the writer adds the server time.
    FirestoreFields toMap() const;
    // A missing or null `version` reads as 0 and a fractional one is truncated; a missing or null
    // `check` reads as "". A field of the wrong type throws FirestoreFormatError.
    static IdentityRecord fromMap(const FirestoreFields& fields);
};

} // namespace tw
