/*
 * Assembles the notarisation repository and the pieces it needs from other providers. The
 * repository gets two ways to back up a record: startBackup goes through the shared backup
 * service, while backupAs builds a separate client and service for a given user. Anchoring traffic
 * uses the HTTP client made here; the clients built by backupAs use the Firestore one.
 */
#include "features/security/data/notarise/NotarisationProviders.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/net/AppCheckHelper.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/cloud/CloudBackupProviders.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/cloud/ProofBackupService.h"
#include "features/security/data/pqc/PqcProviders.h"
#include "core/log/UncaughtErrors.h"

namespace tw {

const Provider<std::filesystem::path> notarisationDocumentsDirectoryProvider{
    "notarisationDocumentsDirectoryProvider", [](Ref& ref) {
        // The application's documents folder is the one start-up opened the
        // store in (TARNWICK_DOCUMENTS_DIR included), not the user's Documents.
        return ref.watch(secureBoxProvider)->filePath().parent_path();
    }};

const Provider<std::shared_ptr<net::HttpClient>> notarisationHttpClientProvider{
    "notarisationHttpClientProvider",
    [](Ref&) -> std::shared_ptr<net::HttpClient> { return std::make_shared<net::CurlHttpClient>(); }};

const Provider<std::shared_ptr<LocalNotarisationStore>> notarisationRecordStoreProvider{
    "notarisationRecordStoreProvider", [](Ref& ref) {
        const std::shared_ptr<CurrentUser> user = ref.watch(firestoreUserProvider);
        // The uid is asked for each time the store calls the lambda, not fixed at construction.
        // The user pointer can be null, which counts as no uid.
        return std::make_shared<LocalNotarisationStore>(
            ref.watch(secureStorageServiceProvider),
            [user]() -> std::optional<std::string> { return user ? user->uid() : std::nullopt; });
    }};

const Provider<std::shared_ptr<NotarisationRepository>> notarisationRepositoryProvider{
    "notarisationRepositoryProvider", [](Ref& ref) {
        NotarisationRepository::Collaborators c;
        c.http = ref.watch(notarisationHttpClientProvider);
        c.requests = std::make_shared<net::BackendRequestBuilder>();
        c.user = ref.watch(firestoreUserProvider);
        // Gives the repository a user object even when the provider has none. The record store
        // watches the same provider and deals with null by itself.
        if (!c.user) c.user = std::make_shared<FixedCurrentUser>(); // nobody signed in
        c.storage = ref.watch(secureStorageServiceProvider);
        c.pqc = ref.watch(pqcServiceProvider);
        c.archive = std::make_shared<ArchiveCryptoService>();
        c.records = ref.watch(notarisationRecordStoreProvider);
        c.documentsDir = ref.watch(notarisationDocumentsDirectoryProvider);
        c.startBackup = NotarisationRepository::backupWith(ref.watch(proofBackupServiceProvider));
        // A run bound to its user writes that user's cloud document with
        // that user's token, through a database client of its own.
        c.backupAs = [http = ref.watch(firestoreHttpClientProvider), endpoint = ref.watch(firestoreEndpointProvider),
                      storage = c.storage](std::shared_ptr<CurrentUser> user) {
            // Built anew on each call of backupAs, around the user passed in rather than c.user.
            // The lambda works from its own captures of the HTTP client, endpoint and storage, so
            // it needs neither ref nor c once this provider function has returned.
            auto client = std::make_shared<RestFirestoreClient>(http, user, *endpoint);
            client->setAppCheckTokenSource([] { return net::AppCheckHelper::getTokenSafe(); });
            // Read once, when the starter is made. Each later backup passes this uid to backupFor,
            // which skips the record when somebody else is signed in by the time it runs.
            const std::string uid = user->uid().value_or(std::string());
            auto service = std::make_shared<ProofBackupService>(std::move(client), user, storage);
            return NotarisationRepository::BackupStarter(
                [service, uid](const NotarisationModel& record, std::optional<std::string> password) {
                    // The starter returns without waiting for the write, and its caller does not
                    // get the boolean result. No metadata key is passed, so each backup derives
                    // its own. The captured pointer keeps the service alive as long as the starter
                    // exists.
                    logUncaught(service->backupFor(uid, record, std::move(password)));
                });
        };
        // The move comes last because the steps above still read c, such as the storage pointer
        // copied into backupAs.
        return std::make_shared<NotarisationRepository>(std::move(c));
    }};

} // namespace tw
