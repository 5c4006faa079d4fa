#pragma once

#include "core/crypto/Bytes.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tw {

// A value the encoder refuses or bytes the decoder refuses. The message is
// fixed French text, shown as it is.
class CborError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class CborValue;
using CborList = std::vector<CborValue>;
// Entries in insertion order; the encoder sorts them.
using CborMap = std::vector<std::pair<CborValue, CborValue>>;

struct CborTag {
    CborTag(std::uint64_t tagNumber, CborValue tagged);
    std::uint64_t number;
    std::shared_ptr<const CborValue> value; // never null
    bool operator==(const CborTag& other) const;
};

// A tree of plain values. Doubles can be held so that a float reaching the
// encoder (from JSON, say) is refused with the usual error rather than
// silently converted.
class CborValue {
public:
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, double, Bytes, std::string, CborList, CborMap, CborTag>;

    // Integers of any width; past what a 64-bit signed value holds, the
    // argument error at once.
    static constexpr std::uint64_t kMaxArgument = (std::uint64_t(1) << 53) - 1;

    CborValue() : v_(nullptr) {}
    CborValue(std::nullptr_t) : v_(nullptr) {}
    CborValue(bool b) : v_(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    CborValue(T n) : v_(fromIntegral(n)) {}
    CborValue(double d) : v_(d) {}
    CborValue(Bytes bytes) : v_(std::move(bytes)) {}
    CborValue(std::string text) : v_(std::move(text)) {}
    CborValue(std::string_view text) : v_(std::string(text)) {}
    CborValue(const char* text) : v_(std::string(text)) {}
    CborValue(CborList list) : v_(std::move(list)) {}
    CborValue(CborMap map) : v_(std::move(map)) {}
    CborValue(CborTag tag) : v_(std::move(tag)) {}

    const Storage& storage() const { return v_; }
    template <typename T>
    const T* get() const { return std::get_if<T>(&v_); }
    template <typename T>
    bool is() const { return std::holds_alternative<T>(v_); }
    bool isNull() const { return is<std::nullptr_t>(); }

    // The value under an integer or text key of a map; null when this is not
    // a map or has no such key.
    const CborValue* find(std::string_view key) const;
    const CborValue* find(std::int64_t key) const;

    bool operator==(const CborValue& other) const { return v_ == other.v_; }

private:
    template <typename T>
    static std::int64_t fromIntegral(T n) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (n > static_cast<T>(std::numeric_limits<std::int64_t>::max())) throwOutOfRange(n);
        }
        return static_cast<std::int64_t>(n);
    }
    [[noreturn]] static void throwOutOfRange(std::uint64_t argument);

    Storage v_;
};

// The one deterministic encoding of `value` (RFC 8949, section 4.2: shortest
// heads, definite lengths, map keys in the bytewise order of their
// encodings). Arguments, lengths and tag numbers are limited to 2^53 - 1;
// floats, keys other than integers and texts, and more than kMaxCborDepth
// levels of nesting are refused. Throws CborError and returns nothing
// partial.
Bytes encodeCbor(const CborValue& value);

// Reads exactly one item that encodeCbor could have written, and nothing
// after it: shortest heads, definite lengths, sorted unique map keys, valid
// UTF-8, no floats or simple values other than false, true and null, at most
// kMaxCborDepth levels of nesting. Anything else throws CborError. Lengths
// are checked against the input before anything is allocated.
inline constexpr int kMaxCborDepth = 32;
CborValue decodeCbor(std::span<const std::uint8_t> data);

} // namespace tw
