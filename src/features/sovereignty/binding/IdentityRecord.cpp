/*
 * Converts the identity record to and from Firestore fields and gives each binding status a
 * printable name. Reading is more lenient than writing: it accepts a floating-point version and
 * absent fields, ignores fields it does not know, such as `updatedAt`, and throws on a wrong type.
 */
#include "features/sovereignty/binding/IdentityRecord.h"

#include <cmath>

namespace tw {

const char* identityBindingStatusName(IdentityBindingStatus status) {
    switch (status) {
    case IdentityBindingStatus::matches: return "matches";
    case IdentityBindingStatus::mismatch: return "mismatch";
    case IdentityBindingStatus::unbound: return "unbound";
    case IdentityBindingStatus::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler can warn
    // about a status added without a name.
    return "unknown";
}

FirestoreFields IdentityRecord::toMap() const { return {{"version", version}, {"check", check}}; }

IdentityRecord IdentityRecord::fromMap(const FirestoreFields& fields) {
    IdentityRecord record;
    // The member default is kVersion, so without this reset a document lacking the field would
    // pass for a current one.
    record.version = 0;
    record.check.clear();
    // A null field reads as a missing one.
    if (const auto it = fields.find("version"); it != fields.end() && !it->second.isNull()) {
        const FirestoreValue& v = it->second;
        if (v.type() == FirestoreValue::Type::Integer) {
            record.version = v.asInteger();
        } else if (v.type() == FirestoreValue::Type::Double) {
            // 1.9 becomes 1, while NaN and infinity pass through unchanged and are refused below.
            // The range test must come before the cast, which is undefined for a value that does
            // not fit.
            const double d = std::trunc(v.asDouble());
            // 2^63 itself does not fit; anything at or past it is no version we wrote
            if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
                throw FirestoreFormatError("identity version out of range");
            }
            record.version = static_cast<std::int64_t>(d);
        } else {
            throw FirestoreFormatError(std::string("identity version is ") + firestoreTypeName(v.type()));
        }
    }
    if (const auto it = fields.find("check"); it != fields.end() && !it->second.isNull()) {
        if (it->second.type() != FirestoreValue::Type::String) {
            throw FirestoreFormatError(std::string("identity check is ") + firestoreTypeName(it->second.type()));
        }
        record.check = it->second.asString();
    }
    return record;
}

} // namespace tw
