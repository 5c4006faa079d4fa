/*
 * Defines how the two cloud services are built: the cipher from nothing, the backup from three
 * other providers.
 */
#include "features/security/data/cloud/CloudBackupProviders.h"

#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/StorageProviders.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/security/data/cloud/ProofBackupService.h"

namespace tw {

const Provider<std::shared_ptr<MetadataCryptoService>> metadataCryptoServiceProvider{
    "metadataCryptoServiceProvider", [](Ref&) { return std::make_shared<MetadataCryptoService>(); }};

const Provider<std::shared_ptr<ProofBackupService>> proofBackupServiceProvider{
    "proofBackupServiceProvider", [](Ref& ref) {
        // The backup service holds a cipher of its own, so metadataCryptoServiceProvider is not
        // among the dependencies watched here.
        return std::make_shared<ProofBackupService>(ref.watch(firestoreClientProvider), ref.watch(firestoreUserProvider),
                                                    ref.watch(secureStorageServiceProvider));
    }};

} // namespace tw
