#pragma once

#include "core/crypto/Bytes.h"

#include <optional>

namespace tw {

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUtf8(const std::uint8_t* data, std::size_t size);
inline bool isValidUtf8(const Bytes& data) { return isValidUtf8(data.data(), data.size()); }
inline bool isValidUtf8(std::string_view text) {
    return isValidUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string hexEncode(const std::uint8_t* data, std::size_t size); // lower case
inline std::string hexEncode(const Bytes& data) { return hexEncode(data.data(), data.size()); }
// Strict: even length, only [0-9a-fA-F]; nothing otherwise.
std::optional<Bytes> hexDecode(std::string_view text);

std::string base64Encode(const std::uint8_t* data, std::size_t size); // standard alphabet, padded
// The same into `out`, which takes exactly base64Size(size) characters.
void base64EncodeInto(const std::uint8_t* data, std::size_t size, char* out);
constexpr std::size_t base64Size(std::size_t size) { return (size + 2) / 3 * 4; }
inline std::string base64Encode(const Bytes& data) { return base64Encode(data.data(), data.size()); }
// Strict standard base64 with padding; nothing on any other character or length.
std::optional<Bytes> base64Decode(std::string_view text);

std::string base64UrlEncode(const std::uint8_t* data, std::size_t size, bool padded = true);
inline std::string base64UrlEncode(const Bytes& data, bool padded = true) {
    return base64UrlEncode(data.data(), data.size(), padded);
}
// URL-safe alphabet; padding optional but, when present, correct.
std::optional<Bytes> base64UrlDecode(std::string_view text);

} // namespace tw
