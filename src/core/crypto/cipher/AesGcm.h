#pragma once

#include "core/crypto/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tw {

inline constexpr std::size_t kAesGcmKeySize = 32;
inline constexpr std::size_t kAesGcmNonceSize = 12;
inline constexpr std::size_t kAesGcmTagSize = 16;

using ByteView = std::span<const std::uint8_t>;
using MutableByteView = std::span<std::uint8_t>;

// AES-256-GCM with a 12-byte nonce and a 16-byte tag (OpenSSL EVP).
// The "Into" forms write into caller-owned buffers so that large archives
// are never copied; `cipherOut`/`plainOut` must be as long as the input.
// Sizes that do not fit throw CryptoError.
void aes256GcmEncryptInto(ByteView key, ByteView nonce, ByteView aad, ByteView plain, MutableByteView cipherOut,
                          MutableByteView tagOut);

// Throws AuthenticationError when the tag does not verify; `plainOut` is
// wiped in that case, so no unauthenticated plaintext is left behind.
void aes256GcmDecryptInto(ByteView key, ByteView nonce, ByteView aad, ByteView cipher, ByteView tag,
                          MutableByteView plainOut);

// Convenience forms: ciphertext followed by the 16-byte tag.
Bytes aes256GcmEncrypt(ByteView key, ByteView nonce, ByteView aad, ByteView plain);
Bytes aes256GcmDecrypt(ByteView key, ByteView nonce, ByteView aad, ByteView cipherAndTag);

// AES-256-GCM over data that arrives in pieces (files larger than memory).
// Decrypted pieces are not authenticated until finishDecrypt has checked
// the tag: callers must not release them before.
class Aes256GcmStream {
public:
    enum class Mode { Encrypt, Decrypt };
    Aes256GcmStream(Mode mode, ByteView key, ByteView nonce, ByteView aad);
    ~Aes256GcmStream();
    Aes256GcmStream(const Aes256GcmStream&) = delete;
    Aes256GcmStream& operator=(const Aes256GcmStream&) = delete;

    // `out` must be as long as `in`.
    void update(ByteView in, MutableByteView out);
    void finishEncrypt(MutableByteView tagOut);
    // Throws AuthenticationError when the tag does not verify.
    void finishDecrypt(ByteView tag);

private:
    void* ctx_;
};

} // namespace tw
