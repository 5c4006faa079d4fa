#pragma once

#include "core/crypto/Bytes.h"

#include <array>

namespace tw {

using HmacSha256Tag = std::array<std::uint8_t, 32>;

// HMAC-SHA256 (RFC 2104). Any key length is accepted, the empty key included.
HmacSha256Tag hmacSha256(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* data, std::size_t dataSize);
inline HmacSha256Tag hmacSha256(const Bytes& key, const Bytes& data) {
    return hmacSha256(key.data(), key.size(), data.data(), data.size());
}

// Constant-time comparison of two equally long tags; false when the lengths differ.
bool constantTimeEquals(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize);

} // namespace tw
