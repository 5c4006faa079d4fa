#pragma once

#include "features/sovereignty/binding/IdentityRecord.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class FirestoreClient;

// The account's identity document and the few ciphertexts that can judge an
// account without one. Blocking calls for worker threads; every read goes to
// the server (the client keeps no cache). Failures are the client's errors.
class FirestoreIdentityBindingStore {
public:
    static constexpr int kSampleSize = 5;

    explicit FirestoreIdentityBindingStore(std::shared_ptr<FirestoreClient> firestore);

    // "users/<uid>/identity/current"; throws std::invalid_argument for a uid
    // that is empty or would name another path.
    static std::string documentPath(const std::string& uid);

    // Nothing when the document does not exist.
    std::optional<IdentityRecord> readRecord(const std::string& uid);
    // Whether the document exists, whatever it holds.
    bool hasRecord(const std::string& uid);
    // Replaces the whole document: the record and `updatedAt` = server time.
    void writeRecord(const std::string& uid, const IdentityRecord& record);
    // `encryptedMetadata` of at most 5 of the user's proof documents ("" when absent).
    std::vector<std::string> sampleBundleCiphertexts(const std::string& uid);
    // `encryptedWmk` of at most 5 of the user's approved memberships ("" when absent).
    std::vector<std::string> sampleWorkspaceKeyCiphertexts(const std::string& uid);

private:
    std::shared_ptr<FirestoreClient> firestore_;
};

} // namespace tw
