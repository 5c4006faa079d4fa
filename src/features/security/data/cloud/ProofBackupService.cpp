/*
 * Writes an encrypted copy of a proof record into the signed-in user's cloud space and reports
 * success as a bool. Every entry point ends in Shared::run, which checks the user, the phrase and
 * the token, then obtains the key, reads the existing document and merges the new one. The first
 * step that fails logs a line and gives false. The public methods differ in the thread they run
 * on, and in whether they pin a user or bring a key.
 */
#include "features/security/data/cloud/ProofBackupService.h"

#include "core/async/Background.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "core/log/Console.h"
#include "core/log/UncaughtErrors.h"
#include "core/storage/SecureStorageService.h"
#include "features/security/data/cloud/EncryptedBundleMetadata.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/sovereignty/SovereignIdentityService.h"

namespace tw {

// Held through a shared_ptr so that a background task can keep it alive after the service is gone.
// In `run`, no expectedUid means whoever is signed in, and no passKey means deriving the key from
// the stored phrase.
struct ProofBackupService::Shared {
    std::shared_ptr<FirestoreClient> firestore;
    std::shared_ptr<CurrentUser> user;
    std::shared_ptr<SecureStorageService> storage;
    MetadataCryptoService crypto;

    bool run(const NotarisationModel& record, const std::optional<std::string>& givenPassword,
             const std::optional<std::string>& expectedUid = std::nullopt,
             const std::optional<SecretBytes>& passKey = std::nullopt);
};

bool ProofBackupService::Shared::run(const NotarisationModel& record, const std::optional<std::string>& givenPassword,
                                     const std::optional<std::string>& expectedUid,
                                     const std::optional<SecretBytes>& passKey) {
    std::optional<std::string> uid;
    try {
        // A missing user object and a uid() that throws both count as signed out.
        uid = user ? user->uid() : std::nullopt;
    } catch (const std::exception&) {
        uid.reset();
    }
    if (!uid) {
        consoleLine("[NOTARISATION] Skipping backup: user is not logged in");
        return false;
    }
    // The account can change between queuing and running. With expectedUid "a" and "b" signed in,
    // this stops before a's record could be written under b's path.
    if (expectedUid && uid != expectedUid) {
        consoleLine("[NOTARISATION] Skipping backup: another user is signed in");
        return false;
    }

    std::optional<std::string> phrase;
    try {
        // The phrase is required even when passKey is given: a user without a stored phrase gets
        // no backup.
        phrase = storage->readSecureData(SovereignIdentityService::storageKeyFor(*uid));
    } catch (const std::exception& e) {
        consoleLine(std::string("[NOTARISATION] Zero-Trust metadata backup failed: ") + e.what());
        return false;
    }
    if (!phrase || phrase->empty()) {
        consoleLine("[NOTARISATION] Skipping backup: seed phrase not found in secure storage");
        return false;
    }

    try {
        // The token itself is not used here; the call only has to succeed. Doing it first avoids a
        // costly key derivation when sign-in no longer works.
        user->idToken(false);
    } catch (const std::exception& e) {
        secureWipe(*phrase);
        consoleLine(std::string("[NOTARISATION] Auth token pre-check failed, skipping backup: ") + e.what());
        return false;
    }

    try {
        // A malformed hash could name another path of the user's space.
        const std::string& fileHash = requireFileHash(record.fileHash);
        // A given key saves the Argon2id run, and must be the one this user's phrase gives, or an
        // existing backup will not open below.
        const SecretBytes key = passKey ? *passKey : MetadataCryptoService::deriveKeyNow(*phrase);
        secureWipe(*phrase);

        // An empty archive password is a password like any other (the archive
        // writer accepts it): only an absent one falls back to the stored one.
        std::optional<std::string> password = givenPassword;
        // The password is chosen in order: the given one, the one in local storage, then the one
        // in the existing backup. A given "" ends the search at once.
        if (!password) password = LocalNotarisationStore::readPassword(*storage, fileHash, *uid);

        const std::string path = documentPath(*uid, fileHash);
        // Read before writing, because the blob is replaced as a whole: tags and folder are not
        // taken from the record and would be lost without this step.
        const FirestoreDocument existing = firestore->get(path);
        DecryptedBundleMetadata metadata;
        if (existing.exists && !existing.fields.empty()) {
            try {
                const auto stored = EncryptedBundleMetadata::fromMap(toPlainJson(existing.fields));
                // An empty blob is the untitled entry: nothing to keep, and no
                // need to read its translated title off the UI thread.
                if (!stored.encryptedMetadata.empty()) {
                    const auto previous = stored.decrypt(crypto, key);
                    metadata.tags = previous.tags;
                    metadata.directoryId = previous.directoryId;
                    // Without a password of our own, the one already backed up stays.
                    if (!password) password = previous.filePassword;
                }
            } catch (const std::exception& e) {
                // Covers a wrong key as well as malformed content. Giving up leaves the stored
                // blob untouched, whereas writing would replace data that another phrase may still
                // open.
                consoleLine(
                    std::string("[NOTARISATION] Existing backup not decryptable with the current identity, kept as is: ") +
                    e.what());
                return false;
            }
        }
        // Title and description come from the record and replace those in the backup; only tags,
        // folder and possibly the password carry over.
        metadata.title = record.title;
        metadata.description = record.description;
        metadata.filePassword = password;
        metadata.notarisationMap = record.toMap();

        const auto document = EncryptedBundleMetadata::createEncrypted(key, fileHash, crypto, metadata);
        firestore->merge(path, {{"bundleId", FirestoreValue(document.bundleId)},
                                {"encryptedMetadata", FirestoreValue(document.encryptedMetadata)},
                                {"updatedAt", FirestoreValue(document.updatedAt)}});
        consoleLine("[NOTARISATION] Zero-Trust metadata backup succeeded for: " + fileHash);
        return true;
    } catch (const std::exception& e) {
        // The phrase may still be in memory here, when the hash check or the derivation threw
        // before the wipe above. Wiping it a second time does no harm.
        if (phrase) secureWipe(*phrase);
        consoleLine(std::string("[NOTARISATION] Zero-Trust metadata backup failed: ") + e.what());
        return false;
    }
}

ProofBackupService::ProofBackupService(std::shared_ptr<FirestoreClient> firestore, std::shared_ptr<CurrentUser> user,
                                       std::shared_ptr<SecureStorageService> storage)
    : shared_(std::make_shared<Shared>()) {
    shared_->firestore = std::move(firestore);
    shared_->user = std::move(user);
    shared_->storage = std::move(storage);
}

void ProofBackupService::startBackup(const NotarisationModel& record, std::optional<std::string> password) {
    // Nobody waits for this result, so the future is handed to logUncaught.
    logUncaught(backup(record, std::move(password)));
}

QFuture<bool> ProofBackupService::backup(const NotarisationModel& record, std::optional<std::string> password) {
    // Captures copies and the shared state, not `this`, so neither the caller's record nor the
    // service has to outlive the task. The catch-all turns exceptions not derived from
    // std::exception, which `run` lets through, into false.
    return runInBackground([shared = shared_, record, password = std::move(password)] {
        try {
            return shared->run(record, password);
        } catch (...) {
            consoleLine("[NOTARISATION] Zero-Trust metadata backup failed: unexpected error");
            return false;
        }
    });
}

QFuture<bool> ProofBackupService::backupFor(const std::string& uid, const NotarisationModel& record,
                                           std::optional<std::string> password) {
    // The uid is fixed when the task is queued, and `run` compares it with the user signed in when
    // the task starts.
    return runInBackground([shared = shared_, uid, record, password = std::move(password)] {
        try {
            return shared->run(record, password, uid);
        } catch (...) {
            consoleLine("[NOTARISATION] Zero-Trust metadata backup failed: unexpected error");
            return false;
        }
    });
}

QFuture<bool> ProofBackupService::backupFor(const std::string& uid, const NotarisationModel& record,
                                           std::optional<std::string> password, SecretBytes metadataKey) {
    // The key is moved into the task and wrapped in an optional, which makes `run` skip the
    // derivation.
    return runInBackground([shared = shared_, uid, record, password = std::move(password),
                            key = std::optional<SecretBytes>(std::move(metadataKey))] {
        try {
            return shared->run(record, password, uid, key);
        } catch (...) {
            consoleLine("[NOTARISATION] Zero-Trust metadata backup failed: unexpected error");
            return false;
        }
    });
}

// Runs on the calling thread, network calls and key derivation included, so it belongs on a worker
// thread.
bool ProofBackupService::backupNow(const NotarisationModel& record, const std::optional<std::string>& password) {
    try {
        return shared_->run(record, password);
    } catch (...) {
        consoleLine("[NOTARISATION] Zero-Trust metadata backup failed: unexpected error");
        return false;
    }
}

// Joins the parts without checking or escaping them: "u1" and "ab" give "users/u1/bundles/ab". A
// slash in either would change the path, which is why `run` passes the hash through
// requireFileHash first.
std::string ProofBackupService::documentPath(const std::string& uid, const std::string& fileHash) {
    return "users/" + uid + "/bundles/" + fileHash;
}

} // namespace tw
