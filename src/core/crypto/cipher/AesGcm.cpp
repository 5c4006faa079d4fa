/*
 * Encrypts and decrypts with AES-256-GCM, either whole buffers in one call or piece by piece
 * through Aes256GcmStream. Both routes use the same steps: checkSizes validates the fixed-size
 * inputs, `start` builds a keyed context that has absorbed the associated data, and `transform`
 * pushes the payload through it. A final call then produces the tag or verifies it. The stream
 * keeps its context between calls, so pieces must arrive in order, followed by one finish call
 * that matches the mode.
 */
#include "core/crypto/cipher/AesGcm.h"

#include "core/crypto/CryptoError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace tw {
namespace {

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// EVP takes int lengths: feed large buffers in slices below INT_MAX.
constexpr std::size_t kSlice = std::size_t{1} << 30;

void checkSizes(ByteView key, ByteView nonce, ByteView aad) {
    if (key.size() != kAesGcmKeySize) {
        throw CryptoError("AES-GCM: the key must be 32 bytes");
    }
    if (nonce.size() != kAesGcmNonceSize) {
        throw CryptoError("AES-GCM: the nonce must be 12 bytes");
    }
    // Associated data goes to OpenSSL in a single call, not in slices, so its length must fit an
    // int.
    if (aad.size() > static_cast<std::size_t>(INT_MAX)) {
        throw CryptoError("AES-GCM: associated data too large");
    }
}

Ctx start(bool encrypt, ByteView key, ByteView nonce, ByteView aad) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    int unused = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. Associated data follows with a null output, before any payload.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1 ||
        (!aad.empty() &&
         EVP_CipherUpdate(ctx.get(), nullptr, &unused, aad.data(), static_cast<int>(aad.size())) != 1)) {
        throw CryptoError("AES-GCM unavailable");
    }
    return ctx;
}

bool transform(EVP_CIPHER_CTX* ctx, ByteView in, MutableByteView out) {
    std::size_t done = 0;
    while (done < in.size()) {
        // An input of 2.5 GiB goes through as slices of 1, 1 and 0.5 GiB. GCM writes as many bytes
        // as it reads, so any other count is treated as a failure.
        const std::size_t n = std::min(kSlice, in.size() - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx, out.data() + done, &written, in.data() + done, static_cast<int>(n)) != 1 ||
            static_cast<std::size_t>(written) != n) {
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

// A nonce must not be used twice with the same key; nothing here keeps track of that, so it is up
// to the caller.
void aes256GcmEncryptInto(ByteView key, ByteView nonce, ByteView aad, ByteView plain, MutableByteView cipherOut,
                          MutableByteView tagOut) {
    checkSizes(key, nonce, aad);
    // `transform` writes as many bytes as it reads without looking at the output size, so the
    // sizes have to agree before it runs.
    if (cipherOut.size() != plain.size() || tagOut.size() != kAesGcmTagSize) {
        throw CryptoError("AES-GCM: output buffer of the wrong size");
    }
    Ctx ctx = start(true, key, nonce, aad);
    int last = 0;
    // The final call has no bytes left to write in GCM, hence the null output, but the tag can be
    // read only after it.
    if (!transform(ctx.get(), plain, cipherOut) || EVP_EncryptFinal_ex(ctx.get(), nullptr, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagSize), tagOut.data()) != 1) {
        throw CryptoError("AES-GCM encryption failed");
    }
}

void aes256GcmDecryptInto(ByteView key, ByteView nonce, ByteView aad, ByteView cipher, ByteView tag,
                          MutableByteView plainOut) {
    checkSizes(key, nonce, aad);
    if (plainOut.size() != cipher.size() || tag.size() != kAesGcmTagSize) {
        throw CryptoError("AES-GCM: buffer of the wrong size");
    }
    Ctx ctx = start(false, key, nonce, aad);
    // OpenSSL reads the expected tag through a non-const pointer.
    std::uint8_t expected[kAesGcmTagSize];
    std::copy(tag.begin(), tag.end(), expected);
    int last = 0;
    // The expected tag has to be set before the final call, which does the comparison. A cipher
    // call that fails is reported in the same way as a wrong tag.
    const bool ok = transform(ctx.get(), cipher, plainOut) &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagSize), expected) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), nullptr, &last) == 1;
    if (!ok) {
        secureWipe(plainOut.data(), plainOut.size());
        throw AuthenticationError("Authentification AES-GCM échouée : clé invalide ou données altérées.");
    }
}

Bytes aes256GcmEncrypt(ByteView key, ByteView nonce, ByteView aad, ByteView plain) {
    Bytes out(plain.size() + kAesGcmTagSize);
    MutableByteView all(out);
    // One buffer is split into two views: for 100 bytes of plaintext, the first 100 of 116 take
    // the ciphertext and the last 16 the tag.
    aes256GcmEncryptInto(key, nonce, aad, plain, all.first(plain.size()), all.last(kAesGcmTagSize));
    return out;
}

Bytes aes256GcmDecrypt(ByteView key, ByteView nonce, ByteView aad, ByteView cipherAndTag) {
    // Keeps the subtraction below from wrapping around. Exactly 16 bytes is valid input: an empty
    // message whose tag is still verified.
    if (cipherAndTag.size() < kAesGcmTagSize) {
        throw AuthenticationError("Authentification AES-GCM échouée : clé invalide ou données altérées.");
    }
    const std::size_t n = cipherAndTag.size() - kAesGcmTagSize;
    Bytes out(n);
    aes256GcmDecryptInto(key, nonce, aad, cipherAndTag.first(n), cipherAndTag.last(kAesGcmTagSize), out);
    return out;
}

Aes256GcmStream::Aes256GcmStream(Mode mode, ByteView key, ByteView nonce, ByteView aad) {
    checkSizes(key, nonce, aad);
    // Ownership passes from the smart pointer to ctx_, which the destructor frees. If `start`
    // throws, nothing has been released yet.
    ctx_ = start(mode == Mode::Encrypt, key, nonce, aad).release();
}

Aes256GcmStream::~Aes256GcmStream() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }

// The context carries its position from one call to the next, so where the data is cut does not
// affect the result.
void Aes256GcmStream::update(ByteView in, MutableByteView out) {
    if (out.size() != in.size() || !transform(static_cast<EVP_CIPHER_CTX*>(ctx_), in, out)) {
        throw CryptoError("AES-GCM failed");
    }
}

void Aes256GcmStream::finishEncrypt(MutableByteView tagOut) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    int last = 0;
    if (tagOut.size() != kAesGcmTagSize || EVP_EncryptFinal_ex(ctx, nullptr, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagSize), tagOut.data()) != 1) {
        throw CryptoError("AES-GCM encryption failed");
    }
}

void Aes256GcmStream::finishDecrypt(ByteView tag) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    std::uint8_t expected[kAesGcmTagSize];
    int last = 0;
    // The copy runs only when the length matches, so a longer tag cannot overrun `expected`; a
    // wrong length counts as a failed verification.
    const bool ok = tag.size() == kAesGcmTagSize && (std::copy(tag.begin(), tag.end(), expected), true) &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagSize), expected) == 1 &&
                    EVP_DecryptFinal_ex(ctx, nullptr, &last) == 1;
    // Nothing is wiped here, since the decrypted pieces are in the caller's buffers; the caller
    // has to discard them when this throws.
    if (!ok) throw AuthenticationError("Authentification AES-GCM échouée : clé invalide ou données altérées.");
}

} // namespace tw
