/*
 * Derives key bytes from a password with OpenSSL's PBKDF2. The public functions differ only in the
 * hash they hand to the shared `pbkdf2`.
 */
#include "core/crypto/kdf/Pbkdf2.h"

#include "core/crypto/CryptoError.h"

#include <openssl/evp.h>

#include <climits>

namespace tw {

namespace {

SecretBytes pbkdf2(const EVP_MD* md, const Bytes& password, const Bytes& salt, std::uint32_t iterations,
                   std::size_t length) {
    // OpenSSL takes these values as int, so anything above INT_MAX is refused before the casts
    // below could change it.
    if (iterations == 0 || iterations > INT_MAX || length == 0 || length > INT_MAX || password.size() > INT_MAX ||
        salt.size() > INT_MAX) {
        throw CryptoError("PBKDF2 parameters out of range");
    }
    static const char noPassword = 0;
    static const unsigned char noSalt = 0;
    SecretBytes out(length);
    // An empty vector may have a null data pointer, so a real byte stands in for it. The length
    // passed stays 0, so that byte never enters the derivation.
    const char* pass = password.empty() ? &noPassword : reinterpret_cast<const char*>(password.data());
    const unsigned char* s = salt.empty() ? &noSalt : salt.data();
    if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), s, static_cast<int>(salt.size()),
                          static_cast<int>(iterations), md, static_cast<int>(length), out.data()) != 1) {
        throw CryptoError("PBKDF2 failed");
    }
    return out;
}

} // namespace

SecretBytes pbkdf2HmacSha256(const Bytes& password, const Bytes& salt, std::uint32_t iterations, std::size_t length) {
    return pbkdf2(EVP_sha256(), password, salt, iterations, length);
}

SecretBytes pbkdf2HmacSha512(const Bytes& password, const Bytes& salt, std::uint32_t iterations, std::size_t length) {
    return pbkdf2(EVP_sha512(), password, salt, iterations, length);
}

} // namespace tw
