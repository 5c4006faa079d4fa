/*
 * Converts Firestore values between a typed C++ object and two JSON forms: the REST form, where a
 * one-member object names the type, and plain JSON, where the type is implied. A value carries a
 * type tag beside its storage slots, and the accessors check the tag before they touch a slot.
 * Arrays and maps recurse through the functions that handle single values. Input of an unexpected
 * shape raises FirestoreFormatError, while a transform marker given to an encoder raises
 * std::invalid_argument, so markers must be taken out before encoding.
 */
#include "core/firebase/firestore/FirestoreValue.h"

#include "core/crypto/Encoding.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tw {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, so yoe stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The month becomes 0 for March up to 11 for February; adding -3 to an unsigned wraps around
    // to the right result. 1 January 1970 gives month 10 of year 1969 and doy 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil: it shifts the day count to the same March-based 400-year eras, then
// peels off year, month and day. Day 0 gives era 4, yoe 369 and doy 306, which is month 10 of
// 1969, and the last step turns that into 1970-01-01.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days gathered so far within the era, so that dividing by 365 gives the year
    // and does not drift.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly count digits, with no sign or blanks allowed. It checks the bounds itself, so
// callers may pass a position past the end; out may hold a partial number when the result is
// false.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Does not return, so an accessor can read its slot right after the check without an else branch.
[[noreturn]] void wrongType(FirestoreValue::Type actual, const char* wanted) {
    throw FirestoreFormatError(std::string("expected a value of type ") + wanted + ", found " +
                               firestoreTypeName(actual));
}

// Accepts the decimal text that toRestValue writes, and also a bare JSON integer.
std::int64_t parseInteger(const nlohmann::json& v) {
    if (v.is_number_integer()) {
        // The JSON library keeps non-negative numbers as unsigned, so 9223372036854775808 would
        // turn negative in the cast below without this test.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            throw FirestoreFormatError("integerValue out of range");
        }
        return v.get<std::int64_t>();
    }
    if (!v.is_string()) throw FirestoreFormatError("integerValue is neither text nor an integer");
    const auto& s = v.get_ref<const std::string&>();
    std::int64_t out = 0;
    const auto* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, out);
    // The whole text must be consumed: "12x" stops early, and a number beyond 64 bits sets ec.
    // Both are rejected.
    if (s.empty() || ec != std::errc() || ptr != end) throw FirestoreFormatError("malformed integerValue: " + s);
    return out;
}

// The three special values arrive as text because JSON has no number for them; other text, even
// "1.5", is refused.
double parseDouble(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (s == "Infinity") return std::numeric_limits<double>::infinity();
        if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    }
    throw FirestoreFormatError("malformed doubleValue");
}

} // namespace

FirestoreTimestamp FirestoreTimestamp::fromMillis(std::int64_t ms) {
    std::int64_t s = ms / 1000;
    std::int64_t rest = ms % 1000;
    // Division truncates toward zero, but nanos must not be negative. For -1 ms the pair (0, -1)
    // becomes (-1, 999), that is second -1 plus 999,000,000 ns.
    if (rest < 0) {
        rest += 1000;
        --s;
    }
    return {s, static_cast<std::int32_t>(rest * 1'000'000)};
}

FirestoreTimestamp FirestoreTimestamp::now() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::int64_t s = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    // Same borrow as in fromMillis, needed when the system clock stands before 1970.
    if (rest < 0) {
        rest += 1'000'000'000;
        --s;
    }
    return {s, static_cast<std::int32_t>(rest)};
}

// Because nanos counts forward even before 1970, dropping its remainder rounds down: second -1
// with 999,000,000 ns gives -1000 + 999 = -1.
std::int64_t FirestoreTimestamp::toMillis() const { return seconds * 1000 + nanos / 1'000'000; }

std::string FirestoreTimestamp::toRfc3339() const {
    std::int64_t days = seconds / 86400;
    std::int64_t secOfDay = seconds % 86400;
    // Times before 1970 borrow a day: second -1 becomes day -1 and second 86399, printed as
    // 1969-12-31T23:59:59Z.
    if (secOfDay < 0) {
        secOfDay += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y), m, d,
                  static_cast<int>(secOfDay / 3600), static_cast<int>(secOfDay / 60 % 60),
                  static_cast<int>(secOfDay % 60));
    std::string out = buf;
    if (nanos != 0) {
        char frac[16];
        // Nine padded digits keep the leading zeros, then groups of three zeros are cut from the
        // end: 120,000,000 ns prints as .120 and 1,000 ns as .000001.
        std::snprintf(frac, sizeof frac, "%09d", nanos);
        std::string f = frac;
        while (f.size() > 3 && f.compare(f.size() - 3, 3, "000") == 0) f.resize(f.size() - 3);
        out += "." + f;
    }
    return out + "Z";
}

std::optional<FirestoreTimestamp> FirestoreTimestamp::parseRfc3339(std::string_view t) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The shortest valid text, such as "2024-05-01T10:20:30Z", has 20 characters. The length test
    // precedes the direct indexing, which makes the fixed positions up to 16 valid to read.
    if (!readDigits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !readDigits(t, 5, 2, month) || t[7] != '-' ||
        !readDigits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') || !readDigits(t, 11, 2, hour) ||
        t[13] != ':' || !readDigits(t, 14, 2, minute) || t[16] != ':' || !readDigits(t, 17, 2, second)) {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds; the sum at the end carries it into the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
            // The limit of nine digits also keeps nanos within 32 bits.
            if (++digits > 9) return std::nullopt;
            nanos = nanos * 10 + (t[pos] - '0');
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        // Scales the fraction to nanoseconds: ".5" has one digit, so 5 is multiplied by ten eight
        // times to 500,000,000.
        for (int i = digits; i < 9; ++i) nanos *= 10;
    }
    std::int64_t offset = 0;
    if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
        ++pos;
    } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
        int oh = 0, om = 0;
        // The colon is indexed directly and needs its own bounds test; readDigits covers the
        // digits on either side.
        if (!readDigits(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' ||
            !readDigits(t, pos + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (oh * 3600 + om * 60) * (t[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Trailing characters after the zone make the text invalid.
    if (pos != t.size()) return std::nullopt;
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time minus offset gives UTC: 10:20:30+02:00 subtracts 7200 seconds and becomes
    // 08:20:30Z.
    return FirestoreTimestamp{days * 86400 + hour * 3600 + minute * 60 + second - offset, nanos};
}

FirestoreValue::FirestoreValue(bool value) : type_(Type::Boolean), bool_(value) {}
// Without this overload a plain int would be ambiguous between bool, 64-bit integer and double.
FirestoreValue::FirestoreValue(int value) : type_(Type::Integer), integer_(value) {}
FirestoreValue::FirestoreValue(std::int64_t value) : type_(Type::Integer), integer_(value) {}
FirestoreValue::FirestoreValue(double value) : type_(Type::Double), double_(value) {}
// Without this overload a string literal would convert to bool, since a pointer-to-bool conversion
// ranks above building a std::string.
FirestoreValue::FirestoreValue(const char* value) : type_(Type::String), text_(value) {}
FirestoreValue::FirestoreValue(std::string value) : type_(Type::String), text_(std::move(value)) {}
FirestoreValue::FirestoreValue(FirestoreTimestamp value) : type_(Type::Timestamp), timestamp_(value) {}
// The elements sit behind a pointer to const, so copies of the value share one list and nobody can
// change it through them. Changing an element means building a new array; maps work the same way.
FirestoreValue::FirestoreValue(FirestoreArray values)
    : type_(Type::Array), array_(std::make_shared<const FirestoreArray>(std::move(values))) {}
FirestoreValue::FirestoreValue(FirestoreFields fields)
    : type_(Type::Map), map_(std::make_shared<const FirestoreFields>(std::move(fields))) {}

FirestoreValue FirestoreValue::bytes(Bytes value) {
    FirestoreValue v;
    v.type_ = Type::Bytes;
    v.bytes_ = std::move(value);
    return v;
}

FirestoreValue FirestoreValue::reference(std::string name) {
    FirestoreValue v;
    v.type_ = Type::Reference;
    v.text_ = std::move(name);
    return v;
}

FirestoreValue FirestoreValue::serverTimestamp() {
    FirestoreValue v;
    v.type_ = Type::ServerTimestamp;
    return v;
}

// Reuses the integer constructor to fill the slot, then changes the tag, so asInteger refuses the
// result and incrementAmount is the way to read it.
FirestoreValue FirestoreValue::increment(std::int64_t by) {
    FirestoreValue v(by);
    v.type_ = Type::Increment;
    return v;
}

FirestoreValue FirestoreValue::increment(double by) {
    FirestoreValue v(by);
    v.type_ = Type::Increment;
    v.bool_ = true; // marks a double amount
    return v;
}

bool FirestoreValue::asBool() const {
    if (type_ != Type::Boolean) wrongType(type_, "boolean");
    return bool_;
}

std::int64_t FirestoreValue::asInteger() const {
    if (type_ != Type::Integer) wrongType(type_, "integer");
    return integer_;
}

double FirestoreValue::asDouble() const {
    // Widening is allowed in this direction only; asInteger rejects a Double. Integers beyond 2^53
    // may be rounded.
    if (type_ == Type::Integer) return static_cast<double>(integer_);
    if (type_ != Type::Double) wrongType(type_, "double");
    return double_;
}

const std::string& FirestoreValue::asString() const {
    if (type_ != Type::String && type_ != Type::Reference) wrongType(type_, "string");
    return text_;
}

FirestoreTimestamp FirestoreValue::asTimestamp() const {
    if (type_ != Type::Timestamp) wrongType(type_, "timestamp");
    return timestamp_;
}

const Bytes& FirestoreValue::asBytes() const {
    if (type_ != Type::Bytes) wrongType(type_, "bytes");
    return bytes_;
}

const FirestoreArray& FirestoreValue::asArray() const {
    if (type_ != Type::Array) wrongType(type_, "array");
    // The Array tag is set only by the constructor that also fills array_, so the pointer is valid
    // here unless the value has been moved from. The same holds for map_ in asMap.
    return *array_;
}

const FirestoreFields& FirestoreValue::asMap() const {
    if (type_ != Type::Map) wrongType(type_, "map");
    return *map_;
}

FirestoreValue FirestoreValue::incrementAmount() const {
    if (type_ != Type::Increment) wrongType(type_, "increment");
    // Gives back an ordinary value that toRestValue can encode; bool_ tells which number slot was
    // filled.
    return bool_ ? FirestoreValue(double_) : FirestoreValue(integer_);
}

// Compares type first, so Integer 1 and Double 1.0 differ. Arrays and maps are compared by
// content, not by pointer.
bool FirestoreValue::operator==(const FirestoreValue& o) const {
    if (type_ != o.type_) return false;
    switch (type_) {
    case Type::Null:
    case Type::ServerTimestamp: return true;
    case Type::Boolean: return bool_ == o.bool_;
    case Type::Integer: return integer_ == o.integer_;
    // NaN counts as equal to NaN here, unlike the built-in comparison, so that a value equals its
    // own copy.
    case Type::Double: return double_ == o.double_ || (std::isnan(double_) && std::isnan(o.double_));
    case Type::Timestamp: return timestamp_ == o.timestamp_;
    case Type::String:
    case Type::Reference: return text_ == o.text_;
    case Type::Bytes: return bytes_ == o.bytes_;
    case Type::Array: return *array_ == *o.array_;
    case Type::Map: return *map_ == *o.map_;
    // Including bool_ keeps an increment by integer 0 apart from one by double 0.0.
    case Type::Increment: return bool_ == o.bool_ && integer_ == o.integer_ && double_ == o.double_;
    }
    return false;
}

const char* firestoreTypeName(FirestoreValue::Type type) {
    using T = FirestoreValue::Type;
    switch (type) {
    case T::Null: return "null";
    case T::Boolean: return "boolean";
    case T::Integer: return "integer";
    case T::Double: return "double";
    case T::Timestamp: return "timestamp";
    case T::String: return "string";
    case T::Bytes: return "bytes";
    case T::Reference: return "reference";
    case T::Array: return "array";
    case T::Map: return "map";
    case T::ServerTimestamp: return "server timestamp";
    case T::Increment: return "increment";
    }
    return "unknown";
}

// Wraps the content in an object whose single key names the type; fromRestValue reverses it. A
// marker nested at any depth makes the whole conversion throw.
nlohmann::json toRestValue(const FirestoreValue& value) {
    using T = FirestoreValue::Type;
    switch (value.type()) {
    case T::Null: return {{"nullValue", nullptr}};
    case T::Boolean: return {{"booleanValue", value.asBool()}};
    // Sent as decimal text because a JSON reader that uses doubles would lose digits beyond 2^53.
    case T::Integer: return {{"integerValue", std::to_string(value.asInteger())}};
    case T::Double: {
        const double d = value.asDouble();
        // JSON has no literal for these, and the library would write null for them; parseDouble
        // understands the same three words.
        if (std::isnan(d)) return {{"doubleValue", "NaN"}};
        if (std::isinf(d)) return {{"doubleValue", d > 0 ? "Infinity" : "-Infinity"}};
        return {{"doubleValue", d}};
    }
    case T::Timestamp: return {{"timestampValue", value.asTimestamp().toRfc3339()}};
    case T::String: return {{"stringValue", value.asString()}};
    case T::Bytes: return {{"bytesValue", base64Encode(value.asBytes())}};
    case T::Reference: return {{"referenceValue", value.asString()}};
    case T::Array: {
        nlohmann::json values = nlohmann::json::array();
        for (const auto& v : value.asArray()) values.push_back(toRestValue(v));
        nlohmann::json inner = nlohmann::json::object();
        // An empty array is sent without "values", and fromRestValue reads the missing member as
        // empty. Empty maps follow the same pattern with "fields".
        if (!values.empty()) inner["values"] = std::move(values);
        return {{"arrayValue", std::move(inner)}};
    }
    case T::Map: {
        nlohmann::json inner = nlohmann::json::object();
        if (!value.asMap().empty()) inner["fields"] = toRestFields(value.asMap());
        return {{"mapValue", std::move(inner)}};
    }
    case T::ServerTimestamp:
    case T::Increment: break;
    }
    throw std::invalid_argument("a field transform is not a storable value");
}

nlohmann::json toRestFields(const FirestoreFields& fields) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : fields) out[k] = toRestValue(v);
    return out;
}

// Dispatches on the single key: {"integerValue": "42"} becomes Integer 42. Each branch checks the
// JSON type before reading, so a bad reply surfaces as FirestoreFormatError and not as an
// exception of the JSON library.
FirestoreValue fromRestValue(const nlohmann::json& rest) {
    if (!rest.is_object() || rest.size() != 1) throw FirestoreFormatError("a value is an object with one member");
    const auto first = rest.begin();
    const std::string kind = first.key();
    const nlohmann::json& v = first.value();
    if (kind == "nullValue") return FirestoreValue();
    if (kind == "booleanValue") {
        if (!v.is_boolean()) throw FirestoreFormatError("booleanValue is not a boolean");
        return FirestoreValue(v.get<bool>());
    }
    if (kind == "integerValue") return FirestoreValue(parseInteger(v));
    if (kind == "doubleValue") return FirestoreValue(parseDouble(v));
    if (kind == "timestampValue") {
        if (!v.is_string()) throw FirestoreFormatError("timestampValue is not text");
        const auto ts = FirestoreTimestamp::parseRfc3339(v.get_ref<const std::string&>());
        if (!ts) throw FirestoreFormatError("malformed timestampValue");
        return FirestoreValue(*ts);
    }
    if (kind == "stringValue") {
        if (!v.is_string()) throw FirestoreFormatError("stringValue is not text");
        return FirestoreValue(v.get<std::string>());
    }
    if (kind == "bytesValue") {
        if (!v.is_string()) throw FirestoreFormatError("bytesValue is not text");
        auto decoded = base64Decode(v.get_ref<const std::string&>());
        // Standard base64 is tried first, then the URL alphabet, so either spelling is accepted.
        if (!decoded) decoded = base64UrlDecode(v.get_ref<const std::string&>());
        if (!decoded) throw FirestoreFormatError("bytesValue is not base64");
        return FirestoreValue::bytes(std::move(*decoded));
    }
    if (kind == "referenceValue") {
        if (!v.is_string()) throw FirestoreFormatError("referenceValue is not text");
        return FirestoreValue::reference(v.get<std::string>());
    }
    if (kind == "arrayValue") {
        if (!v.is_object()) throw FirestoreFormatError("arrayValue is not an object");
        FirestoreArray values;
        // The lookup must come first, because indexing a const JSON object needs a key that
        // exists.
        if (v.contains("values")) {
            if (!v["values"].is_array()) throw FirestoreFormatError("arrayValue.values is not an array");
            for (const auto& item : v["values"]) values.push_back(fromRestValue(item));
        }
        return FirestoreValue(std::move(values));
    }
    if (kind == "mapValue") {
        if (!v.is_object()) throw FirestoreFormatError("mapValue is not an object");
        return FirestoreValue(v.contains("fields") ? fromRestFields(v["fields"]) : FirestoreFields{});
    }
    throw FirestoreFormatError("unsupported value kind: " + kind);
}

FirestoreFields fromRestFields(const nlohmann::json& restFields) {
    if (!restFields.is_object()) throw FirestoreFormatError("fields is not an object");
    FirestoreFields out;
    for (const auto& [k, v] : restFields.items()) out.emplace(k, fromRestValue(v));
    return out;
}

// The type names are lost here: a timestamp, reference or byte value turns into text, and
// fromPlainJson would read it back as a String.
nlohmann::json toPlainJson(const FirestoreValue& value) {
    using T = FirestoreValue::Type;
    switch (value.type()) {
    case T::Null: return nullptr;
    case T::Boolean: return value.asBool();
    case T::Integer: return value.asInteger();
    case T::Double: return value.asDouble();
    case T::Timestamp: return value.asTimestamp().toRfc3339();
    case T::String:
    case T::Reference: return value.asString();
    case T::Bytes: return base64Encode(value.asBytes());
    case T::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : value.asArray()) out.push_back(toPlainJson(v));
        return out;
    }
    case T::Map: return toPlainJson(value.asMap());
    case T::ServerTimestamp:
    case T::Increment: break;
    }
    throw std::invalid_argument("a field transform has no JSON form");
}

nlohmann::json toPlainJson(const FirestoreFields& fields) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : fields) out[k] = toPlainJson(v);
    return out;
}

// Picks the type from the JSON alone, so 1 becomes Integer while 1.0 becomes Double. Text that
// looks like a date stays a String.
FirestoreValue fromPlainJson(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: return FirestoreValue();
    case nlohmann::json::value_t::boolean: return FirestoreValue(value.get<bool>());
    case nlohmann::json::value_t::number_integer: return FirestoreValue(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        // 2^63-1 itself still passes; one more would turn negative in the signed read below.
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            throw FirestoreFormatError("integer beyond the 64-bit signed range");
        }
        return FirestoreValue(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return FirestoreValue(value.get<double>());
    case nlohmann::json::value_t::string: return FirestoreValue(value.get<std::string>());
    case nlohmann::json::value_t::array: {
        FirestoreArray out;
        for (const auto& v : value) out.push_back(fromPlainJson(v));
        return FirestoreValue(std::move(out));
    }
    case nlohmann::json::value_t::object: return FirestoreValue(fieldsFromPlainJson(value));
    // Binary and discarded JSON values end up here.
    default: break;
    }
    throw FirestoreFormatError("JSON value without a database form");
}

FirestoreFields fieldsFromPlainJson(const nlohmann::json& object) {
    if (!object.is_object()) throw FirestoreFormatError("expected a JSON object");
    FirestoreFields out;
    for (const auto& [k, v] : object.items()) out.emplace(k, fromPlainJson(v));
    return out;
}

} // namespace tw
