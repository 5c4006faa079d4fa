#pragma once

#include "core/state/ProviderContainer.h"
#include "features/security/data/EncryptedBundleMetadata.h"
#include "features/security/data/NotarisationModel.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class FirestoreClient;
class LocalNotarisationStore;
class ProofBackupService;
class SecureStorageService;

// One proof document of the user's cloud space that opened with the
// metadata key, under its document id (the fileHash).
struct VaultCloudEntry {
    std::string fileHash;
    DecryptedBundleMetadata metadata;
};
// In the order the cloud gave them.
using VaultCloudMap = std::vector<VaultCloudEntry>;

// What the vault needs of the cloud: the opened proof documents and the
// backup of one record. Both block (network, key derivation): call them off
// the UI thread.
class VaultCloud {
public:
    virtual ~VaultCloud() = default;
    // Throws when the documents cannot be listed or the key derived.
    virtual VaultCloudMap load(const std::string& uid) = 0;
    // True when the record's document was written; never throws.
    virtual bool backup(const NotarisationModel& record, const std::optional<std::string>& password) = 0;
};

// Over the proof documents and the proof backup of this build. A document
// that does not open, or whose record does not name its own document, is
// left out (logged without its contents).
class DocumentsVaultCloud final : public VaultCloud {
public:
    DocumentsVaultCloud(std::shared_ptr<FirestoreClient> firestore, std::shared_ptr<SecureStorageService> storage,
                        std::shared_ptr<ProofBackupService> backup);
    VaultCloudMap load(const std::string& uid) override;
    bool backup(const NotarisationModel& record, const std::optional<std::string>& password) override;

private:
    std::shared_ptr<FirestoreClient> firestore_;
    std::shared_ptr<SecureStorageService> storage_;
    std::shared_ptr<ProofBackupService> backup_;
};

extern const Provider<std::shared_ptr<VaultCloud>> vaultCloudProvider;

// An entry the vault may restore: it holds a record whose fileHash is valid
// and equals the document id.
bool isRestorableEntry(const VaultCloudEntry& entry);
// Entries holding a record (shown as the proofs in the cloud).
int vaultCloudRecordCount(const VaultCloudMap& cloud);
// Entries holding a record that no local record has.
int vaultCloudOnlyCount(const VaultCloudMap& cloud, const std::vector<NotarisationModel>& local);

struct VaultSyncCounts {
    int backedUp = 0;
    int restored = 0;
};

// Backs up every stored record the cloud map lacks, then restores every
// restorable entry no stored record has, with its password. Each step
// waits for the one before; a failing store write stops the run and is
// thrown (what was written before stays). Blocks: call off the UI thread.
VaultSyncCounts synchroniseAndRestore(const std::string& uid, const VaultCloudMap& cloud,
                                      LocalNotarisationStore& store, SecureStorageService& storage, VaultCloud& remote);

enum class VaultLayoutKind { Mobile, Desktop };
// The green message of a finished synchronisation.
QString vaultSyncMessage(VaultSyncCounts counts, VaultLayoutKind layout);

} // namespace tw
