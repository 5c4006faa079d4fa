#pragma once

#include "core/state/ProviderContainer.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/data/cloud/EncryptedBundleMetadata.h"
#include "features/security/data/records/NotarisationModel.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw {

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

// What the vault's own synchronisation needs of the cloud beyond the opened
// proof documents (which it reads from the file management provider): the
// backup of one record. Blocks (network): call it off the UI thread.
class VaultCloud {
public:
    virtual ~VaultCloud() = default;
    // True when the record's document was written; never throws.
    virtual bool backup(const NotarisationModel& record, const std::optional<std::string>& password) = 0;
};

// Over the proof backup of this build.
class DocumentsVaultCloud final : public VaultCloud {
public:
    explicit DocumentsVaultCloud(std::shared_ptr<ProofBackupService> backup);
    bool backup(const NotarisationModel& record, const std::optional<std::string>& password) override;

private:
    std::shared_ptr<ProofBackupService> backup_;
};

extern const Provider<std::shared_ptr<VaultCloud>> vaultCloudProvider;

// The opened proof documents of the synchronisation's decrypted map, in its
// order; nothing while it has no key for the signed-in user (loading, failed,
// signed out).
std::optional<VaultCloudMap> vaultCloudMapOf(const FileManagementState& files);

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
// entry no stored record has that the restore rule of the automatic
// synchronisation allows (never one in `deleted`), with its password. Each step
// waits for the one before; a failing store write stops the run and is
// thrown (what was written before stays). Blocks: call off the UI thread.
VaultSyncCounts synchroniseAndRestore(const std::string& uid, const VaultCloudMap& cloud,
                                      LocalNotarisationStore& store, SecureStorageService& storage, VaultCloud& remote,
                                      const std::set<std::string>& deleted = {});

enum class VaultLayoutKind { Mobile, Desktop };
// The green message of a finished synchronisation.
QString vaultSyncMessage(VaultSyncCounts counts, VaultLayoutKind layout);

} // namespace tw
