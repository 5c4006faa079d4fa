/*
 * Runs AES-256-CBC over a whole buffer in one call through OpenSSL. Both directions share `run`,
 * which returns a new buffer cut to the bytes actually written.
 */
#include "core/crypto/cipher/AesCbc.h"

#include "core/crypto/CryptoError.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace tw {
namespace {

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

Bytes run(bool encrypt, const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, std::size_t size) {
    // OpenSSL takes int lengths; the margin of 32 leaves room for the padding block as well.
    if (size > static_cast<std::size_t>(INT_MAX) - 32) {
        throw CryptoError("AES-CBC input too large");
    }
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) {
        throw CryptoError("AES-CBC unavailable");
    }
    // Padding adds 1 to 16 bytes: 5 bytes become 16, and 16 become 32.
    Bytes out(size + 16);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in, static_cast<int>(size)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
        // A failed decryption may already have written plaintext here.
        secureWipe(out);
        throw CryptoError(encrypt ? "AES-CBC encryption failed" : "AES-CBC: invalid padding or length");
    }
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

} // namespace

Bytes aes256CbcEncrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* plain, std::size_t size) {
    return run(true, key, iv, plain, size);
}

Bytes aes256CbcDecrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* cipher, std::size_t size) {
    // Even empty plaintext encrypts to one full block, so an empty ciphertext cannot be valid.
    if (size == 0 || size % 16 != 0) {
        throw CryptoError("AES-CBC: ciphertext length is not a multiple of 16");
    }
    return run(false, key, iv, cipher, size);
}

} // namespace tw
