#pragma once

#include "core/crypto/Bytes.h"
#include "core/state/ProviderContainer.h"
#include "features/file_management/presentation/InsertionOrderedMap.h"
#include "features/security/data/cloud/EncryptedBundleMetadata.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/cloud/TarnwickDirectory.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <QFuture>
#include <QMetaObject>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

class FirestoreClient;
class FirestoreListener;
class LocalNotarisationStore;
class MetadataCryptoService;
class ProofBackupService;
class SecureStorageService;
class DeletedProofsStore;

// The signed-in user's cloud folders and proof metadata, and the metadata key
// they are read with. Each snapshot of a collection replaces that
// collection's two fields.
struct FileManagementState {
    bool isLoading = false;
    // Why the build failed (the key could not be derived); nothing otherwise.
    std::exception_ptr error;
    std::optional<std::string> uid;
    std::optional<SecretBytes> metadataKey;
    // As read, in snapshot order; the decrypted maps keep the ones that opened,
    // keyed by folder id and by the document's bundleId (the later one wins).
    std::vector<TarnwickDirectory> encryptedDirectories;
    InsertionOrderedMap<DecryptedDirectory> decryptedDirectories;
    std::vector<EncryptedBundleMetadata> encryptedBundles;
    InsertionOrderedMap<DecryptedBundleMetadata> decryptedBundles;
};

// How the synchronisation paces itself.
struct CloudSyncSettings {
    // Between two reads of each collection (the listeners poll).
    std::chrono::milliseconds pollInterval{5000};
    // Backups running at once; the first synchronisation of a device may
    // find hundreds of proofs missing from the cloud.
    int maxConcurrentBackups = 4;
};

// What the notifier works with; the provider fills it from the container.
struct FileManagementDependencies {
    std::shared_ptr<FirestoreClient> firestore;
    std::shared_ptr<MetadataCryptoService> crypto;
    std::shared_ptr<LocalNotarisationStore> records;
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<ProofBackupService> backup;
    std::shared_ptr<DeletedProofsStore> deleted;
    CurrentUidSource currentUid;
    // Called on the UI thread after a pass stored proofs in the local list.
    std::function<void()> localListChanged;
    CloudSyncSettings settings;
};

// Keeps the local proofs and the user's encrypted cloud metadata in step:
// listens to users/{uid}/directories and users/{uid}/bundles, decrypts what
// arrives, backs up the local proofs the cloud lacks and restores the cloud
// proofs this device lacks (never one the user deleted here, and only when
// the opened record names the document it came from).
//
// Reading, decrypting and restoring run on the listeners' threads, one
// snapshot after another per collection, so a later snapshot always ends the
// story; the UI thread only publishes states and schedules backups.
class FileManagementNotifier : public StateNotifier<FileManagementState> {
public:
    FileManagementNotifier();
    explicit FileManagementNotifier(FileManagementDependencies dependencies);
    ~FileManagementNotifier() override;

    // Derives the key of `phrase` off the UI thread (loading until then, an
    // error state when the derivation fails), then starts the listeners.
    // Without a user or a phrase: the empty state at once, nothing listens.
    void start(std::optional<std::string> uid, std::optional<std::string> phrase);
    // Stops both listeners and forgets queued backups; work already started
    // for this user publishes and stores nothing more. Never blocks.
    void cancel();
    // cancel, then the empty state: what a user who signed out leaves behind.
    void stop();

    // The proof management screen's delete: the proof joins the user's list
    // of deleted proofs (automatic restore skips it), leaves the local list
    // with its password, and its cloud document and copies on the user's other
    // devices go. Completes once the local part is done; fails with
    // InvalidIdentifierError for a malformed hash or with the store's error.
    // The cloud part runs on; when it cannot be done now (offline, no key
    // yet) the next synchronisation pass of this user does it.
    QFuture<void> deleteProof(const std::string& fileHash);
    // Proofs of `uid` already listed as deleted here (unsent) that went
    // without the user asking (expired drafts): their cloud documents go and
    // deletion records are written now when this notifier holds the user's
    // key, otherwise by the next synchronisation pass. Never blocks.
    void recordDeletions(const std::string& uid, const std::vector<std::string>& fileHashes);
    // For the vault's explicit restore of a deleted proof: it leaves the
    // user's list of deleted proofs here and the deletion record in the cloud
    // (so no device drops it again). Completes once the local list is written;
    // the cloud part runs on and is logged.
    QFuture<void> forgetDeletion(const std::string& fileHash);

    // The session's change of user, followed while this notifier is current.
    void followSessionChanges(QMetaObject::Connection connection) { sessionConnection_ = connection; }

    bool isListening() const;
    // Backups queued or running.
    std::size_t pendingBackups() const { return backupQueue_.size() + backupsRunning_.size(); }
    // Bundles snapshots whose synchronisation pass has finished.
    int finishedPasses() const { return finishedPasses_; }

    struct Session;

private:
    struct BackupJob {
        NotarisationModel record;
        std::optional<std::string> password;
    };
    void listen(const std::shared_ptr<Session>& session);
    // Applies `change` to the current state and publishes it, while `session` is current.
    void publish(const std::shared_ptr<Session>& session, const std::function<void(FileManagementState&)>& change);
    void finishPass(const std::shared_ptr<Session>& session, bool changedLocally, std::vector<BackupJob> backups,
                    const std::set<std::string>& inCloud);
    void pumpBackups();

    FileManagementDependencies deps_;
    std::shared_ptr<Session> session_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<FirestoreListener> directories_;
    std::shared_ptr<FirestoreListener> bundles_;
    QMetaObject::Connection sessionConnection_;

    std::deque<BackupJob> backupQueue_;
    std::set<std::string> backupsQueued_; // fileHashes in the queue or running
    std::set<std::string> backupsRunning_;
    // Written, but not yet seen in a snapshot: a pass that read the cloud
    // before the write must not offer them again.
    std::set<std::string> backedUp_;
    int finishedPasses_ = 0;
};

// Reads settings for the synchronisation; overridden by tests and benchmarks.
extern const Provider<CloudSyncSettings> cloudSyncSettingsProvider;

// The users' lists of proofs deleted on this device.
extern const Provider<std::shared_ptr<DeletedProofsStore>> deletedProofsStoreProvider;

// Called on the UI thread after the synchronisation stored proofs in the
// local list, so that the application-wide list re-reads the store; tests
// override it.
extern const Provider<std::function<void()>> localProofListRefreshProvider;

// Rebuilt (a new notifier, listening again) whenever the signed-in user or the
// stored phrase changes, and when the phrase import invalidates it.
extern const Provider<std::shared_ptr<FileManagementNotifier>> fileManagementProvider;

} // namespace tw
