#pragma once

#include "core/crypto/Bytes.h"

#include <QFuture>

#include <memory>
#include <optional>
#include <string>

namespace tw {

class CurrentUser;
class FirestoreClient;
class SecureStorageService;
struct NotarisationModel;

// Copies a proof record, encrypted under the metadata key of the user's
// recovery phrase, to `users/{uid}/bundles/{fileHash}`.
//
// The write is merged: `bundleId`, `encryptedMetadata` and `updatedAt` are
// replaced, every other field of the document (the PDF backup) stays. Tags and
// cloud folder are taken from the existing document. A document the phrase
// cannot open is never overwritten. Without a password given, the password is
// read from the local store (per-user key, then the bare key), and failing
// that the password already in the cloud document is kept.
//
// Every outcome is one console line and a boolean; nothing is thrown. The
// record and password are captured at the call; the service object may be
// destroyed while backups it started are still running.
class ProofBackupService {
public:
    ProofBackupService(std::shared_ptr<FirestoreClient> firestore, std::shared_ptr<CurrentUser> user,
                       std::shared_ptr<SecureStorageService> storage);

    // Fire and forget, for the engine after every local save.
    void startBackup(const NotarisationModel& record, std::optional<std::string> password = std::nullopt);

    // Runs on the thread pool; true when the document was written, false when
    // skipped or failed. The future never carries an exception.
    QFuture<bool> backup(const NotarisationModel& record, std::optional<std::string> password = std::nullopt);

    // The same, on the calling thread (a worker: it derives a key and makes
    // blocking requests).
    bool backupNow(const NotarisationModel& record, const std::optional<std::string>& password = std::nullopt);

    // backup, for work started on behalf of `uid`: skipped (false) when
    // somebody else is signed in by the time it runs, so one user's proof
    // never lands in another user's space.
    QFuture<bool> backupFor(const std::string& uid, const NotarisationModel& record,
                            std::optional<std::string> password = std::nullopt);
    // The same with the metadata key the caller derived from the user's
    // stored phrase for a whole pass: one Argon2id per pass instead of one
    // per backup. The phrase must still be stored for the backup to run.
    QFuture<bool> backupFor(const std::string& uid, const NotarisationModel& record,
                            std::optional<std::string> password, SecretBytes metadataKey);

    // "users/<uid>/bundles/<fileHash>"
    static std::string documentPath(const std::string& uid, const std::string& fileHash);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace tw
