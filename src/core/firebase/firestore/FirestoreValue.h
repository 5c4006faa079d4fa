#pragma once

#include "core/crypto/Bytes.h"

#include <nlohmann/json.hpp>

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// A value of the wrong type was read, or a reply did not have the shape of
// the document database's JSON.
class FirestoreFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A point in time with nanoseconds, as the database keeps it.
struct FirestoreTimestamp {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0; // 0 .. 999,999,999

    static FirestoreTimestamp fromMillis(std::int64_t ms);
    static FirestoreTimestamp now();
    std::int64_t toMillis() const; // floor
    // "2024-05-01T10:20:30.123456789Z", the fraction trimmed to 0, 3, 6 or 9 digits.
    std::string toRfc3339() const;
    // Accepts a 'Z' or a numeric offset and 0 to 9 fraction digits; nothing otherwise.
    static std::optional<FirestoreTimestamp> parseRfc3339(std::string_view text);

    auto operator<=>(const FirestoreTimestamp&) const = default;
};

class FirestoreValue;
using FirestoreFields = std::map<std::string, FirestoreValue>;
using FirestoreArray = std::vector<FirestoreValue>;

// One typed value of a document field. ServerTimestamp and Increment are
// write-only markers: the client turns them into field transforms.
class FirestoreValue {
public:
    enum class Type { Null, Boolean, Integer, Double, Timestamp, String, Bytes, Reference, Array, Map, ServerTimestamp, Increment };

    FirestoreValue() = default;
    FirestoreValue(std::nullptr_t) {}
    FirestoreValue(bool value);
    FirestoreValue(int value);
    FirestoreValue(std::int64_t value);
    FirestoreValue(double value);
    FirestoreValue(const char* value);
    FirestoreValue(std::string value);
    FirestoreValue(FirestoreTimestamp value);
    FirestoreValue(FirestoreArray values);
    FirestoreValue(FirestoreFields fields);

    static FirestoreValue bytes(Bytes value);
    // A full document name: "projects/<p>/databases/<d>/documents/<path>".
    static FirestoreValue reference(std::string name);
    static FirestoreValue serverTimestamp();
    static FirestoreValue increment(std::int64_t by);
    static FirestoreValue increment(double by);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isTransform() const { return type_ == Type::ServerTimestamp || type_ == Type::Increment; }

    // Each throws FirestoreFormatError when the value has another type.
    bool asBool() const;
    std::int64_t asInteger() const;
    double asDouble() const; // an Integer reads as a double too
    const std::string& asString() const; // String or Reference
    FirestoreTimestamp asTimestamp() const;
    const Bytes& asBytes() const;
    const FirestoreArray& asArray() const;
    const FirestoreFields& asMap() const;
    // The amount of an Increment (an Integer or a Double value).
    FirestoreValue incrementAmount() const;

    bool operator==(const FirestoreValue& other) const;

private:
    Type type_ = Type::Null;
    bool bool_ = false;
    std::int64_t integer_ = 0;
    double double_ = 0;
    FirestoreTimestamp timestamp_;
    std::string text_;
    Bytes bytes_;
    std::shared_ptr<const FirestoreArray> array_;
    std::shared_ptr<const FirestoreFields> map_;
};

const char* firestoreTypeName(FirestoreValue::Type type);

// The REST form: {"stringValue": ...}, {"integerValue": "<decimal>"}, ...
// Transform markers cannot be encoded (std::invalid_argument).
nlohmann::json toRestValue(const FirestoreValue& value);
nlohmann::json toRestFields(const FirestoreFields& fields);
// Throws FirestoreFormatError on anything that is not a well-formed value.
FirestoreValue fromRestValue(const nlohmann::json& rest);
FirestoreFields fromRestFields(const nlohmann::json& restFields);

// Plain JSON, for models that read and write JSON maps: timestamps become
// RFC 3339 text, bytes base64 text, references their name.
nlohmann::json toPlainJson(const FirestoreValue& value);
nlohmann::json toPlainJson(const FirestoreFields& fields);
// JSON numbers that are integers become Integer (unsigned beyond 2^63-1 throws
// FirestoreFormatError), other numbers Double.
FirestoreValue fromPlainJson(const nlohmann::json& value);
// Requires an object (FirestoreFormatError otherwise).
FirestoreFields fieldsFromPlainJson(const nlohmann::json& object);

} // namespace tw
