#include "core/crypto/hash/Hmac.h"

#include "core/crypto/CryptoError.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace tw {

HmacSha256Tag hmacSha256(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* data, std::size_t dataSize) {
    // HMAC pads short keys with zero bytes, so the empty key and a single zero byte give the
    // same tag; the single byte keeps OpenSSL from reading "no key" as "reuse the old key".
    static const std::uint8_t zeroKey = 0;
    static const std::uint8_t noData = 0;
    if (keySize == 0) {
        key = &zeroKey;
        keySize = 1;
    }
    if (dataSize == 0) {
        data = &noData;
    }
    HmacSha256Tag tag{};
    std::size_t written = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, keySize, data, dataSize, tag.data(), tag.size(),
                  &written) == nullptr ||
        written != tag.size()) {
        throw CryptoError("HMAC-SHA256 failed");
    }
    return tag;
}

bool constantTimeEquals(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize) {
    if (aSize != bSize) {
        return false;
    }
    return aSize == 0 || CRYPTO_memcmp(a, b, aSize) == 0;
}

} // namespace tw
