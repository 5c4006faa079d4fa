#pragma once

#include "core/crypto/Bytes.h"
#include "core/crypto/CryptoError.h"

#include <string_view>

namespace tw {

// A legacy public key that cannot be read: a character that is not a hexadecimal digit,
// or not the size of a level-5 public key.
class PqcFormatError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// A round-3 CRYSTALS-Dilithium5 public key (2592 bytes).
struct DilithiumPublicKey {
    Bytes bytes;
};

// Verification of legacy round-3 Dilithium5 signatures (final round-3 version). Only
// verifies; nothing in the system signs with it. Stateless.
class PqcDilithiumService {
public:
    // Throws PqcFormatError.
    DilithiumPublicKey importPublicKey(std::string_view publicKeyHex) const;
    // False unless the signature (exactly 4595 bytes) verifies; throws PqcFormatError
    // when the signature text holds a character that is not a hexadecimal digit.
    bool verifySignature(const Bytes& message, const DilithiumPublicKey& publicKey,
                         std::string_view signatureHex) const;

    // Legacy hexadecimal: two digits per byte, a last lone digit read as one byte of its
    // own value, either case. Throws PqcFormatError on any other character.
    static Bytes decodeLegacyHex(std::string_view hex);
};

} // namespace tw
