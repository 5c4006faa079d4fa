#pragma once

#include "core/crypto/Bytes.h"
#include "features/sovereignty/binding/IdentityRecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class FirestoreIdentityBindingStore;
class MetadataCryptoService;
class WorkspaceCryptoService;

// Ties a signed-in account to one recovery phrase without the phrase leaving
// the device: the account's identity document holds an HMAC of the uid under
// the phrase-derived metadata key. Accounts from before the binding are
// judged by whether the key opens a few of their encrypted documents.
//
// Blocking calls for worker threads; the caller derives the key once.
// Keys, checks and ciphertexts never reach the console.
class IdentityBindingService {
public:
    // Prefix of every check's message. Stored checks are compared with new ones,
    // so changing it turns every existing binding into a mismatch.
    static constexpr std::string_view kCheckLabel = "tarnwick-identity-check/v1/";

    IdentityBindingService(std::shared_ptr<FirestoreIdentityBindingStore> store,
                           std::shared_ptr<MetadataCryptoService> metadataCrypto,
                           std::shared_ptr<WorkspaceCryptoService> workspaceCrypto);

    // base64(HMAC-SHA256(key, label + uid)): 44 characters.
    static std::string computeCheck(const SecretBytes& key, const std::string& uid);

    // Writes the identity document for this key, replacing any earlier one.
    // Throws what the write throws.
    void bind(const std::string& uid, const SecretBytes& key);

    // Never throws: a failed read or a document of another version gives unknown.
    // An account without a document whose data the key opens is bound on the spot
    // (a failed write is only logged) and matches.
    IdentityBindingStatus evaluate(const std::string& uid, const SecretBytes& key);

    // Whether the account has an identity document or encrypted data; nothing
    // when that could not be read. Never throws.
    std::optional<bool> accountHasIdentity(const std::string& uid);

    // True at the first ciphertext that `open` accepts; its failures are the
    // expected negative answer and are not reported.
    static bool anyOpens(const std::vector<std::string>& ciphertexts,
                         const std::function<void(const std::string&)>& open);

private:
    std::shared_ptr<FirestoreIdentityBindingStore> store_;
    std::shared_ptr<MetadataCryptoService> metadataCrypto_;
    std::shared_ptr<WorkspaceCryptoService> workspaceCrypto_;
};

} // namespace tw
