/*
 * Chooses the algorithm by name and passes the work to the ML-DSA or the legacy Dilithium service.
 * Signing keys come from ML-DSA only, while verify accepts both.
 */
#include "features/security/data/pqc/PqcService.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tw {

PqcSigningKey PqcService::deriveSigningKey(std::string_view phrase) const {
    MlDsaKeyPair pair = mlDsa_.generateDeterministicKeyPair(phrase);
    // Only the secret key is moved out of the pair, so the order in which the arguments are
    // evaluated does not matter.
    return PqcSigningKey(PqcMlDsaService::toHex(pair.publicKey), std::move(pair.secretKey), mlDsa_);
}

QFuture<PqcSigningKey> PqcService::deriveSigningKeyAsync(std::string phrase) const {
    return QtConcurrent::run([service = *this, phrase = std::move(phrase)]() mutable {
        PqcSigningKey key = service.deriveSigningKey(phrase);
        secureWipe(phrase);
        return key;
    });
}

bool PqcService::verify(std::optional<std::string_view> algorithm, const Bytes& message,
                        std::string_view publicKeyHex, std::string_view signatureHex) const noexcept {
    try {
        // displayName maps a missing or empty name the same way, so the label shown matches the
        // algorithm tried here.
        const std::string_view name = algorithm && !algorithm->empty() ? *algorithm : kLegacyDilithium;
        if (name == kMlDsa87) {
            return mlDsa_.verifySignature(message, publicKeyHex, signatureHex);
        }
        if (name == kLegacyDilithium) {
            // importPublicKey throws on an unreadable key; the catch below turns that into false.
            return dilithium_.verifySignature(message, dilithium_.importPublicKey(publicKeyHex), signatureHex);
        }
        return false;
    } catch (...) {
        return false;
    }
}

std::string PqcService::displayName(std::optional<std::string_view> algorithm) {
    if (!algorithm || algorithm->empty()) {
        return std::string(kLegacyDilithium);
    }
    if (*algorithm == kMlDsa87) {
        return "ML-DSA-87 (FIPS 204)";
    }
    return std::string(*algorithm);
}

} // namespace tw
