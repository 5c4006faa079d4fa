#pragma once

#include "core/crypto/Bytes.h"

#include <set>
#include <string>

namespace tw {

class FirestoreClient;
class MetadataCryptoService;

// Proofs the user deleted, as the user's other devices learn of them:
// users/{uid}/deletedBundles/{fileHash} holds `bundleId`, `deletedAt` and an
// `encryptedMetadata` blob of {"fileHash": ...} under the metadata key, so
// that only a holder of the phrase can make a device drop a proof.
// Blocking calls for worker threads; failures are the client's exceptions.
class CloudProofDeletions {
public:
    static std::string collectionPath(const std::string& uid);

    // The fileHashes of the tombstones that open under `key` and name their
    // own document; the others are logged and ignored.
    static std::set<std::string> read(FirestoreClient& firestore, const MetadataCryptoService& crypto,
                                      const std::string& uid, const SecretBytes& key);
    // In one commit: the proof document goes and its tombstone is written.
    static void record(FirestoreClient& firestore, const MetadataCryptoService& crypto, const std::string& uid,
                       const SecretBytes& key, const std::string& fileHash);
    // The tombstone goes (the user restored the proof on purpose).
    static void forget(FirestoreClient& firestore, const std::string& uid, const std::string& fileHash);
};

} // namespace tw
