/*
 * Assembles the export service from what other providers supply, reading each collaborator through
 * ref.watch except the archive service, which it creates itself.
 */
#include "features/pcap/PcapProviders.h"

#include "core/storage/StorageProviders.h"
#include "features/pcap/PcapExportService.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/pqc/PqcProviders.h"
#include "features/sovereignty/SovereigntyProviders.h"

namespace tw {

const Provider<std::shared_ptr<PcapExportService>> pcapExportServiceProvider{
    "pcapExportServiceProvider", [](Ref& ref) {
        PcapExportService::Collaborators c;
        c.pqc = ref.watch(pqcServiceProvider);
        c.identity = ref.watch(sovereignIdentityServiceProvider);
        c.storage = ref.watch(secureStorageServiceProvider);
        c.archive = std::make_shared<ArchiveCryptoService>(); // holds no state
        c.currentUid = ref.watch(currentUidSourceProvider);
        c.documentsDir = ref.watch(notarisationDocumentsDirectoryProvider);
        // c.now is left unset, so the service stamps exports with the system clock; a fixed time
        // would have to be set on c before this move.
        return std::make_shared<PcapExportService>(std::move(c));
    }};

} // namespace tw
