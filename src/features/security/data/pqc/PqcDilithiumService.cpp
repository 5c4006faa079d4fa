/*
 * Decodes legacy hexadecimal keys and signatures and checks them with the round-3.1 Dilithium5
 * routine. Both kinds of text go through decodeLegacyHex, so a bad digit throws in either, while a
 * signature of the wrong length only yields false.
 */
#include "features/security/data/pqc/PqcDilithiumService.h"

#include "core/crypto/pqc/MlDsa87.h"

namespace tw {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw PqcFormatError("not a hexadecimal digit");
}

} // namespace

Bytes PqcDilithiumService::decodeLegacyHex(std::string_view hex) {
    Bytes out;
    out.reserve((hex.size() + 1) / 2);
    std::size_t i = 0;
    // Comparing i + 1 with the size leaves a lone last digit for the step below and also holds for
    // empty text. "abc" gives 0xAB here, then 0x0C.
    for (; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(hexDigit(hex[i]) << 4 | hexDigit(hex[i + 1])));
    }
    if (i < hex.size()) {
        out.push_back(static_cast<std::uint8_t>(hexDigit(hex[i])));
    }
    return out;
}

DilithiumPublicKey PqcDilithiumService::importPublicKey(std::string_view publicKeyHex) const {
    Bytes bytes = decodeLegacyHex(publicKeyHex);
    if (bytes.size() != pqc::dilithium5::kPublicKeyBytes) {
        throw PqcFormatError("a Dilithium5 public key is 2592 bytes");
    }
    return DilithiumPublicKey{std::move(bytes)};
}

bool PqcDilithiumService::verifySignature(const Bytes& message, const DilithiumPublicKey& publicKey,
                                          std::string_view signatureHex) const {
    const Bytes signature = decodeLegacyHex(signatureHex);
    // The length is compared first, so verify runs only on a signature of the exact size.
    return signature.size() == pqc::dilithium5::kSignatureBytes &&
           pqc::dilithium5::verify(publicKey.bytes, message, signature, pqc::dilithium5::Version::Round3_1);
}

} // namespace tw
