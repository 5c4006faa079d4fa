/*
 * Turns a recovery phrase into an ML-DSA-87 key pair, and signs and verifies with hexadecimal text
 * at the edges. The phrase is cleaned, HKDF makes a seed of it, and the seed alone fixes the key
 * pair, so the same phrase gives the same keys again.
 */
#include "features/security/data/pqc/PqcMlDsaService.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/kdf/Hkdf.h"
#include "core/crypto/bip39/PhraseText.h"
#include "core/crypto/pqc/MlDsa87.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tw {

SecretBytes PqcMlDsaService::seedFromMnemonic(std::string_view phrase) const {
    std::string cleaned = bip39::cleanPhrase(phrase);
    Bytes ikm = toBytes(cleaned);
    secureWipe(cleaned);
    // Salt, info and the cleaning above are part of the key's identity: a change to one of them
    // gives existing phrases other keys.
    SecretBytes seed = hkdfSha256(ikm, toBytes(kSeedSalt), toBytes(kSeedInfo), pqc::mldsa87::kSeedBytes);
    secureWipe(ikm);
    return seed;
}

MlDsaKeyPair PqcMlDsaService::generateDeterministicKeyPair(std::string_view phrase) const {
    const SecretBytes seed = seedFromMnemonic(phrase);
    auto pair = pqc::mldsa87::keyGenInternal(seed.bytes());
    return MlDsaKeyPair{std::move(pair.publicKey), std::move(pair.secretKey)};
}

QFuture<MlDsaKeyPair> PqcMlDsaService::generateDeterministicKeyPairAsync(std::string phrase) const {
    // The task copies the service, so it does not depend on this object's lifetime, and is mutable
    // so that it can wipe its own phrase.
    return QtConcurrent::run([service = *this, phrase = std::move(phrase)]() mutable {
        MlDsaKeyPair pair = service.generateDeterministicKeyPair(phrase);
        secureWipe(phrase);
        return pair;
    });
}

std::string PqcMlDsaService::signMessage(const Bytes& message, const SecretBytes& secretKey) const {
    return toHex(pqc::mldsa87::sign(secretKey.bytes(), message));
}

bool PqcMlDsaService::verifySignature(const Bytes& message, std::string_view publicKeyHex,
                                      std::string_view signatureHex) const noexcept {
    // The function is noexcept: an exception leaving it would end the program, so each one becomes
    // false.
    try {
        const auto publicKey = fromHex(publicKeyHex);
        const auto signature = fromHex(signatureHex);
        if (!publicKey || !signature || publicKey->size() != pqc::mldsa87::kPublicKeyBytes ||
            signature->size() != pqc::mldsa87::kSignatureBytes) {
            return false;
        }
        return pqc::mldsa87::verify(*publicKey, message, *signature);
    } catch (...) {
        return false;
    }
}

std::optional<Bytes> PqcMlDsaService::fromHex(std::string_view hex) { return hexDecode(hex); }

std::string PqcMlDsaService::toHex(const Bytes& bytes) { return hexEncode(bytes); }

} // namespace tw
