/*
 * Keeps a user's deletion records in Firestore, so that one device's deletion reaches the others.
 * record swaps a proof document for its record in one batch, read returns the hashes of the
 * records that hold up under the metadata key, and forget takes a record out again. Reading relies
 * on the document id and the encrypted blob; the plain bundleId and deletedAt fields are written
 * but not consulted here.
 */
#include "features/file_management/presentation/CloudProofDeletions.h"

#include "core/firebase/firestore/FirestoreClient.h"
#include "core/log/Console.h"
#include "features/security/data/cloud/EncryptedBundleMetadata.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/security/data/cloud/ProofBackupService.h"
#include "features/security/data/records/ProofIdentifiers.h"

#include <chrono>

namespace tw {

std::string CloudProofDeletions::collectionPath(const std::string& uid) { return "users/" + uid + "/deletedBundles"; }

std::set<std::string> CloudProofDeletions::read(FirestoreClient& firestore, const MetadataCryptoService& crypto,
                                                const std::string& uid, const SecretBytes& key) {
    std::set<std::string> hashes;
    for (const auto& doc : firestore.list(collectionPath(uid))) {
        try {
            const auto blob = doc.field("encryptedMetadata");
            // The throw ends in the catch below, so a malformed record costs itself and not the
            // rest of the list.
            if (!blob || blob->type() != FirestoreValue::Type::String) throw std::runtime_error("no encrypted part");
            const auto opened = parseDecryptedObject(crypto.decrypt(blob->asString(), key));
            const auto named = opened.find("fileHash");
            // A blob made for proof A and stored under id B opens with the right key but names A,
            // so B does not count as deleted.
            if (named == opened.end() || !named->is_string() || *named != doc.id() || !isValidFileHash(doc.id())) {
                throw std::runtime_error("names another proof");
            }
            hashes.insert(doc.id());
        } catch (const std::exception& e) {
            consoleLine("[FILE_MANAGEMENT] Ignored a deletion record (" + doc.id() + "): " + e.what());
        }
    }
    return hashes;
}

void CloudProofDeletions::record(FirestoreClient& firestore, const MetadataCryptoService& crypto,
                                 const std::string& uid, const SecretBytes& key, const std::string& fileHash) {
    // The hash becomes the last segment of two document paths, so its form is checked before
    // either is built.
    requireFileHash(fileHash);
    const nlohmann::ordered_json named = {{"fileHash", fileHash}};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // One batch, so that no device finds the proof gone without the record that explains it, and
    // would back it up again.
    FirestoreBatch batch;
    batch.remove(ProofBackupService::documentPath(uid, fileHash));
    batch.set(collectionPath(uid) + "/" + fileHash, {{"bundleId", FirestoreValue(fileHash)},
                                                     {"encryptedMetadata", FirestoreValue(crypto.encrypt(named.dump(), key))},
                                                     {"deletedAt", FirestoreValue(now)}});
    firestore.commit(batch);
}

void CloudProofDeletions::forget(FirestoreClient& firestore, const std::string& uid, const std::string& fileHash) {
    requireFileHash(fileHash);
    firestore.remove(collectionPath(uid) + "/" + fileHash);
}

} // namespace tw
