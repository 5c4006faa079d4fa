#pragma once

#include "core/crypto/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tw {

struct Argon2idParams {
    std::uint32_t passes = 0;
    std::uint32_t memoryKiB = 0;
    std::uint32_t lanes = 0;
};

// Raw Argon2id (version 1.3) through libargon2. The parameters are used as
// given: callers that take them from outside check their own bounds first,
// since the memory is allocated at once. Optional secret and associated
// data are Argon2's own inputs (most callers pass neither).
// Throws CryptoError when libargon2 refuses the input or cannot allocate.
SecretBytes argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                     const Argon2idParams& params, std::size_t outputSize = 32,
                     std::span<const std::uint8_t> secret = {}, std::span<const std::uint8_t> associatedData = {});

} // namespace tw
