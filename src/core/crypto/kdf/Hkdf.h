#pragma once

#include "core/crypto/Bytes.h"

namespace tw {

// HKDF-SHA256 (RFC 5869). An empty salt stands for 32 zero bytes, as the RFC says.
// Throws CryptoError when `length` exceeds 255 * 32 bytes.
SecretBytes hkdfSha256(const Bytes& ikm, const Bytes& salt, const Bytes& info, std::size_t length);

// The two halves, for callers (and tests) that need the pseudo-random key itself.
SecretBytes hkdfSha256Extract(const Bytes& salt, const Bytes& ikm);
SecretBytes hkdfSha256Expand(const Bytes& prk, const Bytes& info, std::size_t length);

} // namespace tw
