#pragma once

#include "features/security/data/pqc/PqcDilithiumService.h"
#include "features/security/data/pqc/PqcMlDsaService.h"
#include "features/security/data/pqc/PqcSigningKey.h"

#include <QFuture>

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// What the rest of the system uses for post-quantum signing and verification.
class PqcService {
public:
    static constexpr std::string_view kMlDsa87 = "ML-DSA-87";
    static constexpr std::string_view kLegacyDilithium = "Crystals-Dilithium-5";

    PqcService(PqcMlDsaService mlDsa = {}, PqcDilithiumService dilithium = {}) : mlDsa_(mlDsa), dilithium_(dilithium) {}

    // The identity's key from its phrase, derived afresh on each call (any text accepted;
    // callers check the phrase first). Runs on the calling thread.
    PqcSigningKey deriveSigningKey(std::string_view phrase) const;
    // The same, with the key generation on a worker thread.
    QFuture<PqcSigningKey> deriveSigningKeyAsync(std::string phrase) const;

    // Never throws: false for an unknown algorithm (names are case-sensitive), bad input
    // or any error. No algorithm, or the empty name, means the legacy algorithm.
    bool verify(std::optional<std::string_view> algorithm, const Bytes& message, std::string_view publicKeyHex,
                std::string_view signatureHex) const noexcept;

    static std::string displayName(std::optional<std::string_view> algorithm);

    const PqcMlDsaService& mlDsa() const { return mlDsa_; }
    const PqcDilithiumService& dilithium() const { return dilithium_; }

private:
    PqcMlDsaService mlDsa_;
    PqcDilithiumService dilithium_;
};

} // namespace tw
