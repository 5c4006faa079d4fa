/*
 * Wraps OpenSSL for clearing memory and for drawing random bytes. A failing generator surfaces as
 * CryptoError, so callers of secureRandomBytes never receive a partly filled buffer.
 */
#include "core/crypto/SecureRandom.h"

#include "core/crypto/CryptoError.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>

namespace tw {

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

void secureRandomFill(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        // RAND_bytes takes its length as an int, so larger requests are split into chunks of at
        // most INT_MAX bytes.
        const int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        if (RAND_bytes(out, chunk) != 1) {
            // Earlier chunks may already be in out, so its contents must not be used after this.
            throw CryptoError("secure random source failed");
        }
        out += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
}

Bytes secureRandomBytes(std::size_t count) {
    Bytes out(count);
    secureRandomFill(out.data(), count);
    return out;
}

} // namespace tw
