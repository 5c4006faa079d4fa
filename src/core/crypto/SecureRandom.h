#pragma once

#include "core/crypto/Bytes.h"

namespace tw {

// Bytes from the operating system's cryptographically secure generator.
// Throws CryptoError if the generator fails; never returns weak bytes.
Bytes secureRandomBytes(std::size_t count);
void secureRandomFill(std::uint8_t* out, std::size_t count);

} // namespace tw
