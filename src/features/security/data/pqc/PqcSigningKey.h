#pragma once

#include "core/crypto/Bytes.h"
#include "features/security/data/pqc/PqcMlDsaService.h"

#include <string>

namespace tw {

// The identity's signing key for the length of one operation; never stored.
class PqcSigningKey {
public:
    PqcSigningKey(std::string publicKeyHex, SecretBytes secretKey, PqcMlDsaService service = {})
        : publicKey_(std::move(publicKeyHex)), secretKey_(std::move(secretKey)), service_(service) {}

    const std::string& pqcAlgorithm() const { return algorithm_; }
    // Lower-case hexadecimal of the 2592-byte public key (5184 characters).
    const std::string& publicKey() const { return publicKey_; }
    const SecretBytes& secretKey() const { return secretKey_; }

    // Hedged ML-DSA-87 signature of the message, lower-case hexadecimal (9254 characters).
    std::string sign(const Bytes& message) const { return service_.signMessage(message, secretKey_); }

private:
    std::string algorithm_{PqcMlDsaService::kAlgorithm};
    std::string publicKey_;
    SecretBytes secretKey_;
    PqcMlDsaService service_;
};

} // namespace tw
