// A sign-out while the cloud backups of the user's proofs run: the
// synchronisation's notifier is dropped with the session, its backups and
// polls still on their way.
#include "StressSupport.h"

#include "../features/sovereignty/binding/IdentityTestSupport.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/firebase/auth/RestFirebaseAuth.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <QtConcurrent>

namespace tw {
namespace {

using namespace test;

NotarisationModel proof(const std::string& tag) {
    // The tag carries the user's id and the record's index, so the hash used as id and file hash
    // differs for each record and none overwrites another.
    const auto digest = sha256(tag);
    NotarisationModel m;
    m.id = m.fileHash = hexEncode(digest.data(), digest.size());
    m.title = tag;
    m.fileName = tag + ".zip";
    m.timestamp = 1700000000000;
    return m;
}

TEST(SignOutLifetime, SignedOutWhileTheCloudBackupsRun) {
    LateDeliveryWatch watch;
    Moments moments;
    TempDir dir;
    // Declared before the objects that are handed them, so they are destroyed after them.
    InMemorySecretStore keys, credentials;
    auto auth = std::make_shared<firebase::RestFirebaseAuth>(standinAuthConfig(), keys,
                                                             std::make_shared<net::CurlHttpClient>());
    auto box = EncryptedBox::open(dir.path(), "session", secureRandomBytes(32));
    auto overrides = sessionProviderOverrides(auth, credentials, nullptr);
    overrides.push_back(overrideWithValue(secureBoxProvider, box));
    // The same object as the session's, so Firestore and the session agree on who is signed in.
    overrides.push_back(overrideWithValue(firestoreUserProvider, std::shared_ptr<CurrentUser>(auth)));
    overrides.push_back(
        overrideWithValue(firestoreEndpointProvider, std::make_shared<FirestoreEndpoint>(standinFirestoreEndpoint())));
    CloudSyncSettings settings;
    settings.pollInterval = std::chrono::milliseconds(30);
    // Fewer than the six records of a round, so a sign-out can find some backups running and
    // others waiting.
    settings.maxConcurrentBackups = 3;
    overrides.push_back(overrideWithValue(cloudSyncSettingsProvider, settings));
    {
        // The inner block ends the container while the box and the stores still exist.
        ProviderContainer container(std::move(overrides));
        const int n = rounds(40);
        int backingUp = 0;
        for (int i = 0; i < n; ++i) {
            const auto user = await(QtConcurrent::run(
                [auth] { return auth->createUserWithEmailAndPassword(uniqueEmail("signout"), "pw123456"); }));
            container.read(authControllerProvider)->updateUser(UserModel{user.uid});
            auto storage = container.read(secureStorageServiceProvider);
            await(storage->saveSecureData(SovereignIdentityService::storageKeyFor(user.uid), kPhraseA));
            auto records = container.read(notarisationRecordStoreProvider);
            for (int p = 0; p < 6; ++p) {
                const NotarisationModel r = proof(user.uid + "-" + std::to_string(p));
                // Saved and awaited before its record, so the record never appears without its
                // password.
                await(storage->saveSecureData(LocalNotarisationStore::passwordKey(r.fileHash, user.uid), "pw"));
                await(records->saveLocalNotarisation(r));
            }
            // The phrase was written straight to the storage, so the provider has to compute its
            // state again.
            container.invalidate(sovereignIdentityStateProvider);
            const auto files = container.read(fileManagementProvider);
            // This wait may run out with no backup pending; the line below counts only the rounds
            // that had one.
            waitUntil([&] { return files->pendingBackups() > 0; }, std::chrono::milliseconds(moments.delayMs(3000)));
            backingUp += files->pendingBackups() > 0;
            pump(moments.delayMs(40));
            await(container.read(authControllerProvider)->signOut());
            pump(moments.delayMs(10));
        }
        // With 40 rounds, at least 11 must have had backups pending.
        EXPECT_GT(backingUp, n / 4) << "too few sign-outs came while backups ran";
        drainBackgroundWork();
        pump(20);
    }
    // Drained again for work that outlived the container, then the box finishes its own before its
    // folder goes.
    drainBackgroundWork();
    box->waitForIdle();
}

} // namespace
} // namespace tw
