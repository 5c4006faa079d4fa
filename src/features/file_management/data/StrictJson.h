#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw {

// A stored or received map holds a value of the wrong type.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Readers of map forms that treat a missing key and null alike and refuse
// any other type than the expected one, instead of converting.
namespace strict_json {

template <typename Json>
const Json* find(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

template <typename Json>
void requireObject(const Json& map, const char* what) {
    if (!map.is_object()) {
        throw JsonTypeError(std::string(what) + ": expected a map, got " + map.type_name());
    }
}

template <typename Json>
std::optional<std::string> optText(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw JsonTypeError(std::string("'") + key + "': expected text, got " + value->type_name());
    }
    return value->template get<std::string>();
}

template <typename Json>
std::string text(const Json& map, const char* key, std::string fallback) {
    auto value = optText(map, key);
    return value ? std::move(*value) : std::move(fallback);
}

// Integers only: a number written with a fraction or an exponent is refused
// even when its value is whole, as the stored JSON text is what counts.
template <typename Json>
std::optional<std::int64_t> optInt(const Json& map, const char* key) {
    const Json* value = find(map, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto u = value->template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonTypeError(std::string("'") + key + "': integer out of range");
        }
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) {
        return value->template get<std::int64_t>();
    }
    throw JsonTypeError(std::string("'") + key + "': expected an integer, got " +
                        (value->is_number_float() ? std::string("a fractional number") : value->type_name()));
}

} // namespace strict_json
} // namespace tw
