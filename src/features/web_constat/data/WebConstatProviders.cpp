/*
 * Assembles the web capture service: storage, signing, user, HTTP client, documents folder and
 * file selector come from other providers, while the archive cipher and the request builder are
 * created here.
 */
#include "features/web_constat/data/WebConstatProviders.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/net/BackendRequest.h"
#include "core/storage/StorageProviders.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/pqc/PqcProviders.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/web_constat/data/WebConstatService.h"

namespace tw {

const Provider<std::shared_ptr<WebConstatService>> webConstatServiceProvider{
    "webConstatServiceProvider", [](Ref& ref) {
        WebConstatService::Collaborators c;
        c.storage = ref.watch(secureStorageServiceProvider);
        c.archive = std::make_shared<ArchiveCryptoService>();
        c.pqc = ref.watch(pqcServiceProvider);
        c.user = ref.watch(firestoreUserProvider);
        // The service reads a null user as no uid too, but this way it has an object to ask.
        if (!c.user) c.user = std::make_shared<FixedCurrentUser>(); // nobody signed in
        c.http = ref.watch(notarisationHttpClientProvider);
        c.requests = std::make_shared<net::BackendRequestBuilder>();
        c.documentsDir = ref.watch(notarisationDocumentsDirectoryProvider);
        c.fileSelector = ref.watch(fileSelectorFacilityProvider);
        // Everything is filled in before the move, since the service's constructor supplies
        // defaults for its options and none for a collaborator.
        return std::make_shared<WebConstatService>(std::move(c));
    }};

} // namespace tw
