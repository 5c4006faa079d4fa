#pragma once

#include "core/crypto/Bytes.h"
#include "features/security/data/pqc/MlDsaKeyPair.h"

#include <QFuture>

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// ML-DSA-87 keys derived from a recovery phrase, signing and verification. Stateless.
class PqcMlDsaService {
public:
    static constexpr std::string_view kAlgorithm = "ML-DSA-87";
    static constexpr std::string_view kSeedSalt = "RuvaRerivi";
    static constexpr std::string_view kSeedInfo = "tarnwick/pqc/ml-dsa-87/v1";

    // HKDF-SHA256 of the cleaned phrase (any text, the empty one included): 32 bytes.
    SecretBytes seedFromMnemonic(std::string_view phrase) const;
    // Seed, then ML-DSA-87 key generation from it. Runs on the calling thread.
    MlDsaKeyPair generateDeterministicKeyPair(std::string_view phrase) const;
    // The same on a worker thread.
    QFuture<MlDsaKeyPair> generateDeterministicKeyPairAsync(std::string phrase) const;

    // Hedged pure ML-DSA-87 signature with an empty context, in lower-case hexadecimal.
    // Throws CryptoError when the secret key is not 4896 bytes.
    std::string signMessage(const Bytes& message, const SecretBytes& secretKey) const;
    // False for anything but a valid signature: bad hexadecimal, wrong sizes, any error.
    bool verifySignature(const Bytes& message, std::string_view publicKeyHex, std::string_view signatureHex) const
        noexcept;

    // Strict: an even number of [0-9a-fA-F] characters; nothing otherwise.
    static std::optional<Bytes> fromHex(std::string_view hex);
    static std::string toHex(const Bytes& bytes);
};

} // namespace tw
