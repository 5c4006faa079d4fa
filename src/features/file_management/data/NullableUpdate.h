#pragma once

#include <optional>
#include <utility>

namespace tw {

// The argument of a copy operation for a field that may be null: leaving the
// optional empty keeps the old value, NullableUpdate::none() clears it and
// NullableUpdate::to(v) replaces it. A nested std::optional would make
// `= std::nullopt` mean "keep", an easy slip for a field whose null matters.
template <typename T>
class NullableUpdate {
public:
    static NullableUpdate none() { return NullableUpdate(std::nullopt); }
    static NullableUpdate to(T value) { return NullableUpdate(std::optional<T>(std::move(value))); }

    const std::optional<T>& value() const { return value_; }

private:
    explicit NullableUpdate(std::optional<T> value) : value_(std::move(value)) {}
    std::optional<T> value_;
};

} // namespace tw
