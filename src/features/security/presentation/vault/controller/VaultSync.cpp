/*
 * Compares the proofs stored on the device with those opened from the cloud, and copies across
 * what either side lacks. vaultCloudMapOf turns the file management state into a list of entries,
 * which the counting functions and synchroniseAndRestore then match to local records by fileHash.
 * The run backs up first through a VaultCloud, then writes missing proofs to the local stores, and
 * vaultSyncMessage turns its two counts into the text shown.
 */
#include "features/security/presentation/vault/controller/VaultSync.h"

#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "features/file_management/presentation/RestorableProof.h"
#include "features/security/data/cloud/CloudBackupProviders.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/cloud/ProofBackupService.h"
#include "features/security/data/records/ProofIdentifiers.h"

#include <algorithm>
#include <set>

namespace tw {

DocumentsVaultCloud::DocumentsVaultCloud(std::shared_ptr<ProofBackupService> backup) : backup_(std::move(backup)) {}

// A null service gives false, which synchroniseAndRestore simply leaves out of its count.
bool DocumentsVaultCloud::backup(const NotarisationModel& record, const std::optional<std::string>& password) {
    return backup_ && backup_->backupNow(record, password);
}

const Provider<std::shared_ptr<VaultCloud>> vaultCloudProvider{
    "vaultCloudProvider", [](Ref& ref) -> std::shared_ptr<VaultCloud> {
        return std::make_shared<DocumentsVaultCloud>(ref.watch(proofBackupServiceProvider));
    }};

// Discarded at each change of user.
const PerUserState vaultCloudIsPerUser{vaultCloudProvider};

std::optional<VaultCloudMap> vaultCloudMapOf(const FileManagementState& files) {
    // No value means that the cloud content is not known. With a key and no bundles the result is
    // an empty map instead, and that counts as loaded.
    if (files.isLoading || files.error || !files.metadataKey) return std::nullopt;
    VaultCloudMap cloud;
    cloud.reserve(files.decryptedBundles.size());
    for (const auto& [bundleId, metadata] : files.decryptedBundles) cloud.push_back({bundleId, metadata});
    return cloud;
}

bool isRestorableEntry(const VaultCloudEntry& entry) {
    const auto& map = entry.metadata.notarisationMap;
    if (!map || !map->is_object() || !isValidFileHash(entry.fileHash)) return false;
    const auto found = map->find("fileHash");
    // The type is tested before get, which would throw on a number or a null. An entry filed under
    // one hash whose record names another is refused.
    return found != map->end() && found->is_string() && found->get<std::string>() == entry.fileHash;
}

int vaultCloudRecordCount(const VaultCloudMap& cloud) {
    return static_cast<int>(std::count_if(cloud.begin(), cloud.end(), [](const VaultCloudEntry& e) {
        return e.metadata.notarisationMap.has_value();
    }));
}

// With records under A and B in the cloud, an entry C without a record, and A stored locally, the
// result is 1: B alone counts. The test looks for a record, not for the stricter conditions of
// isRestorableEntry.
int vaultCloudOnlyCount(const VaultCloudMap& cloud, const std::vector<NotarisationModel>& local) {
    std::set<std::string> hashes;
    for (const NotarisationModel& record : local) hashes.insert(record.fileHash);
    return static_cast<int>(std::count_if(cloud.begin(), cloud.end(), [&](const VaultCloudEntry& e) {
        return e.metadata.notarisationMap.has_value() && !hashes.count(e.fileHash);
    }));
}

// With A and B stored and B and C in the cloud, A is backed up, B is left alone, and C is restored
// if proofToRestore accepts it. Both sides are reduced to sets of hashes before anything is
// written, so the two passes work from the state at the start.
VaultSyncCounts synchroniseAndRestore(const std::string& uid, const VaultCloudMap& cloud,
                                      LocalNotarisationStore& store, SecureStorageService& storage, VaultCloud& remote,
                                      const std::set<std::string>& deleted) {
    VaultSyncCounts counts;
    std::set<std::string> inCloud;
    for (const VaultCloudEntry& entry : cloud) inCloud.insert(entry.fileHash);
    const std::vector<NotarisationModel> records = store.getLocalNotarisations();
    std::set<std::string> local;
    for (const NotarisationModel& record : records) local.insert(record.fileHash);

    for (const NotarisationModel& record : records) {
        if (inCloud.count(record.fileHash)) continue;
        std::optional<std::string> password;
        try {
            password = storage.readSecureData(LocalNotarisationStore::passwordKey(record.fileHash, uid));
        } catch (const std::exception&) {
            // An unreadable password does not hold back its record: the backup goes ahead without
            // one.
            password.reset();
        }
        // A refused backup leaves the count as it is and the loop moves on to the next record.
        if (remote.backup(record, password)) ++counts.backedUp;
        // The clear password is wiped as soon as the backup has returned, since nothing after this
        // point uses it.
        if (password) secureWipe(*password);
    }

    for (const VaultCloudEntry& entry : cloud) {
        if (local.count(entry.fileHash)) continue;
        // The deleted set goes to the restore rule here, so that a proof removed on purpose can be
        // turned down. A null result skips the entry without an error.
        const auto record = proofToRestore(entry.fileHash, entry.fileHash, entry.metadata, deleted);
        if (!record) continue;
        // The password first: a listed record always finds the password of its archive.
        const auto& password = entry.metadata.filePassword;
        // An absent or empty password writes nothing to secure storage. Waiting on the future also
        // rethrows a failed write, which stops the run before the record is saved.
        if (password && !password->empty())
            storage.saveSecureData(LocalNotarisationStore::passwordKey(entry.fileHash, uid), *password).waitForFinished();
        store.saveLocalNotarisation(*record).waitForFinished();
        // Reached once the record write has finished, so a write that throws is not counted.
        ++counts.restored;
    }
    return counts;
}

QString vaultSyncMessage(VaultSyncCounts counts, VaultLayoutKind layout) {
    const bool mobile = layout == VaultLayoutKind::Mobile;
    const QString backedUp = QString::number(counts.backedUp);
    const QString restored = QString::number(counts.restored);
    // The case with both counts comes first. With 2 backed up and 3 restored, testing backedUp
    // alone would pick a text that leaves out the 3. Both counts at zero fall through to the last
    // text.
    if (counts.backedUp > 0 && counts.restored > 0)
        return translate(mobile ? "ui.local_vault_screen.preuve_s_sauvegardee_s_sur"
                                : "ui.local_vault_desktop_layout.sauvegardee_s_et_restauree_s",
                         {{QStringLiteral("backedUpCount"), backedUp}, {QStringLiteral("restoredCount"), restored}});
    if (counts.backedUp > 0)
        return translate(mobile ? "ui.local_vault_screen.preuve_s_sauvegardee_s_sur_2"
                                : "ui.local_vault_desktop_layout.preuve_s_sauvegardee_s_sur",
                         {{QStringLiteral("backedUpCount"), backedUp}});
    if (counts.restored > 0)
        return translate(mobile ? "ui.local_vault_screen.preuve_s_restauree_s_avec"
                                : "ui.local_vault_desktop_layout.preuve_s_restauree_s_localement",
                         {{QStringLiteral("restoredCount"), restored}});
    return translate(mobile ? "ui.local_vault_screen.coffre_fort_deja_parfaitement_synchronis"
                            : "ui.local_vault_desktop_layout.coffre_fort_deja_synchronise");
}

} // namespace tw
