#pragma once

#include <stdexcept>
#include <string>

namespace tw {

// A primitive refused its input or the crypto library failed.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Authenticated decryption found a wrong key or altered data.
class AuthenticationError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

} // namespace tw
