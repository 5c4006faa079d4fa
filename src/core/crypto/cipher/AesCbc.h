#pragma once

#include "core/crypto/Bytes.h"

namespace tw {

// AES-256-CBC with PKCS#7 padding. The key is 32 bytes and the vector 16;
// decryption throws CryptoError on a length or padding that is not valid.
Bytes aes256CbcEncrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* plain, std::size_t size);
Bytes aes256CbcDecrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* cipher, std::size_t size);

} // namespace tw
