#pragma once

#include "core/crypto/Bytes.h"

#include <array>
#include <cstdint>
#include <span>

namespace tw::pqc {

// ML-DSA-87 of FIPS 204. Key generation and signing throw CryptoError on a malformed
// argument (wrong seed, key or randomness size, context above 255 bytes) or a library
// failure; verification never throws and answers false for anything malformed.
namespace mldsa87 {

constexpr std::size_t kSeedBytes = 32;
constexpr std::size_t kRndBytes = 32;
constexpr std::size_t kMuBytes = 64;
constexpr std::size_t kPublicKeyBytes = 2592;
constexpr std::size_t kSecretKeyBytes = 4896;
constexpr std::size_t kSignatureBytes = 4627;
constexpr std::size_t kMaxContextBytes = 255;

struct KeyPair {
    Bytes publicKey;        // kPublicKeyBytes
    SecretBytes secretKey;  // kSecretKeyBytes
};

// ML-DSA.KeyGen_internal(xi).
KeyPair keyGenInternal(std::span<const std::uint8_t> xi);

// ML-DSA.Sign (pure, hedged): rnd comes from the secure random source and is wiped after use.
Bytes sign(std::span<const std::uint8_t> secretKey, std::span<const std::uint8_t> message,
           std::span<const std::uint8_t> context = {});
// ML-DSA.Sign with the randomness given (32 zero bytes for the deterministic variant).
Bytes signWithRandomness(std::span<const std::uint8_t> secretKey, std::span<const std::uint8_t> message,
                         std::span<const std::uint8_t> context, std::span<const std::uint8_t> rnd);
// ML-DSA.Sign_internal over the formatted message M'.
Bytes signInternal(std::span<const std::uint8_t> secretKey, std::span<const std::uint8_t> formattedMessage,
                   std::span<const std::uint8_t> rnd);
// ML-DSA.Sign_internal with the message representative mu given directly.
Bytes signInternalMu(std::span<const std::uint8_t> secretKey, std::span<const std::uint8_t> mu,
                     std::span<const std::uint8_t> rnd);

// ML-DSA.Verify (pure).
bool verify(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature, std::span<const std::uint8_t> context = {}) noexcept;
bool verifyInternal(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> formattedMessage,
                    std::span<const std::uint8_t> signature) noexcept;
bool verifyInternalMu(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> mu,
                      std::span<const std::uint8_t> signature) noexcept;

} // namespace mldsa87

// Verification of round-3 CRYSTALS-Dilithium signatures at security level 5. The final
// round-3 version (3.1) is the one the system accepts; 3.0 hashes the public key and the
// message to different lengths, so each version rejects the other's signatures.
namespace dilithium5 {

constexpr std::size_t kPublicKeyBytes = 2592;
constexpr std::size_t kSignatureBytes = 4595;

enum class Version { Round3_1, Round3_0 };

bool verify(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature, Version version = Version::Round3_1) noexcept;

} // namespace dilithium5

} // namespace tw::pqc
