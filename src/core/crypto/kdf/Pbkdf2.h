#pragma once

#include "core/crypto/Bytes.h"

namespace tw {

// PBKDF2 (RFC 8018) with HMAC-SHA256 or HMAC-SHA512. Throws CryptoError when
// `iterations` is zero or the library fails.
SecretBytes pbkdf2HmacSha256(const Bytes& password, const Bytes& salt, std::uint32_t iterations, std::size_t length);
SecretBytes pbkdf2HmacSha512(const Bytes& password, const Bytes& salt, std::uint32_t iterations, std::size_t length);

} // namespace tw
