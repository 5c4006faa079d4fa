#pragma once

#include "core/crypto/Bytes.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

// A wrapped workspace key that the given user key does not open: short blob,
// wrong key, altered data or a plaintext that is not UTF-8.
class WorkspaceDecryptionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The unwrapped text is not the base64 form of a key.
class WorkspaceKeyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Workspace master keys wrapped under a member's user master key (the
// phrase-derived metadata key): base64(nonce 12 | tag 16 | ciphertext) of
// AES-256-GCM over the base64 text of the workspace key.
class WorkspaceCryptoService {
public:
    // The empty text gives an empty key. Failures write one console line and
    // throw WorkspaceDecryptionException, or WorkspaceKeyFormatError for a
    // plaintext that is not base64.
    SecretBytes decryptWmkWithUmk(std::string_view wrappedWmk, const SecretBytes& umk) const;
};

} // namespace tw
