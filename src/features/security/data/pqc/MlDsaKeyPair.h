#pragma once

#include "core/crypto/Bytes.h"

namespace tw {

// An ML-DSA-87 key pair: 2592-byte public key, 4896-byte secret key (wiped on release).
struct MlDsaKeyPair {
    Bytes publicKey;
    SecretBytes secretKey;
};

} // namespace tw
