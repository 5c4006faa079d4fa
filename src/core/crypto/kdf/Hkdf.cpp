/*
 * Derives key bytes in two HMAC-SHA256 steps: extract condenses the input into a 32-byte key, and
 * expand stretches that key to the wanted length.
 */
#include "core/crypto/kdf/Hkdf.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/hash/Hmac.h"

#include <algorithm>

namespace tw {

namespace {
constexpr std::size_t kHashSize = 32;
}

SecretBytes hkdfSha256Extract(const Bytes& salt, const Bytes& ikm) {
    const Bytes zeros(kHashSize, 0);
    const Bytes& key = salt.empty() ? zeros : salt;
    HmacSha256Tag prk = hmacSha256(key, ikm);
    SecretBytes out(Bytes(prk.begin(), prk.end()));
    secureWipe(prk.data(), prk.size());
    return out;
}

SecretBytes hkdfSha256Expand(const Bytes& prk, const Bytes& info, std::size_t length) {
    // The block counter is a single byte starting at 1, so 255 blocks, or 8160 bytes, is the most
    // it can number without repeating.
    if (length > 255 * kHashSize) {
        throw CryptoError("HKDF output too long");
    }
    SecretBytes okm(length);
    SecretBytes block; // T(i-1) || info || i
    HmacSha256Tag t{};
    std::size_t done = 0;
    for (std::uint8_t counter = 1; done < length; ++counter) {
        Bytes input;
        input.reserve((counter > 1 ? kHashSize : 0) + info.size() + 1);
        if (counter > 1) {
            input.insert(input.end(), t.begin(), t.end());
        }
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(counter);
        t = hmacSha256(prk, input);
        secureWipe(input);
        // The last block may be cut: 42 bytes take 32 from the first and 10 from the second.
        const std::size_t take = std::min(kHashSize, length - done);
        std::copy_n(t.begin(), take, okm.data() + done);
        done += take;
    }
    secureWipe(t.data(), t.size());
    return okm;
}

SecretBytes hkdfSha256(const Bytes& ikm, const Bytes& salt, const Bytes& info, std::size_t length) {
    // Extract takes the salt first, unlike this function; both are Bytes, so the compiler would
    // not notice a swap.
    const SecretBytes prk = hkdfSha256Extract(salt, ikm);
    return hkdfSha256Expand(prk.bytes(), info, length);
}

} // namespace tw
