#include "features/security/data/CloudBackupProviders.h"

#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/StorageProviders.h"
#include "features/security/data/MetadataCryptoService.h"
#include "features/security/data/ProofBackupService.h"

namespace tw {

const Provider<std::shared_ptr<MetadataCryptoService>> metadataCryptoServiceProvider{
    "metadataCryptoServiceProvider", [](Ref&) { return std::make_shared<MetadataCryptoService>(); }};

const Provider<std::shared_ptr<ProofBackupService>> proofBackupServiceProvider{
    "proofBackupServiceProvider", [](Ref& ref) {
        return std::make_shared<ProofBackupService>(ref.watch(firestoreClientProvider), ref.watch(firestoreUserProvider),
                                                    ref.watch(secureStorageServiceProvider));
    }};

} // namespace tw
