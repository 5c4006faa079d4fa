// Two accounts on one machine, signed in and out through the real session
// (one store, one provider container, the stand-in as every peer): neither
// ever sees the other's proofs, folders, vault entries, captures or billing figures,
// and a notarisation that outlives its user's sign-out ends in that user's
// list and cloud only.
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/firebase/auth/RestFirebaseAuth.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/notifications/LocalNotificationsFacility.h"
#include "core/notifications/NotificationService.h"
#include "core/secrets/SecretStore.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/AuthRepository.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/cloud/ProofBackupService.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/hub/folders/HubFolders.h"
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/security/presentation/vault/controller/VaultSync.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/IdentityTestSupport.h"
#include "features/web_constat/data/WebConstatProviders.h"
#include "features/web_constat/data/WebConstatService.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"

#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace tw {
namespace {

using test::kPhraseA;
using test::kPhraseB;
using test::sessionStandin;

// Keeps what would have been shown on screen, title and body joined by a newline, so a test can
// assert that nothing was shown and print the texts if something was. The mutex lets show() be
// called from another thread than the one that reads all().
class RecordingNotifications final : public platform::LocalNotificationsFacility {
public:
    // Answers true, so an empty list cannot be put down to a facility that declared itself absent.
    bool isAvailable() const override { return true; }
    void initialize() override {}
    void show(int, const QString& title, const QString& body) override {
        std::lock_guard lock(mutex_);
        shown_.push_back(title + QLatin1Char('\n') + body);
    }
    QStringList all() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    QStringList shown_;
};

// What a test needs to come back to an account later: signUp fills in the email and uid, signIn
// uses the email and password again. The uid is also the key under which the tests look up local
// records and cloud documents.
struct Account {
    std::string email;
    std::string password = "pw-123456";
    std::string uid;
};

// One machine: one store, the real session over the stand-in, one container.
class TwoAccounts : public ::testing::Test {
protected:
    // Builds the machine once per test. Both accounts then run over the same box, session and
    // container, so anything kept from the first user would still be there for the second.
    void SetUp() override {
        box_ = EncryptedBox::open(dir_.path(), "machine", secureRandomBytes(32));
        auth_ = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), keys_,
                                                            std::make_shared<net::CurlHttpClient>());
        auto overrides = sessionProviderOverrides(auth_, credentials_, nullptr);
        overrides.push_back(overrideWithValue(secureBoxProvider, box_));
        // The session object itself serves as the Firestore user, so a change of account reaches
        // the cloud side without a second override.
        overrides.push_back(overrideWithValue(firestoreUserProvider, std::shared_ptr<CurrentUser>(auth_)));
        overrides.push_back(overrideWithValue(firestoreEndpointProvider,
                                              std::make_shared<FirestoreEndpoint>(test::standinFirestoreEndpoint())));
        // Polls every 40 ms, so the waits in settleSync end quickly.
        CloudSyncSettings fast;
        fast.pollInterval = std::chrono::milliseconds(40);
        overrides.push_back(overrideWithValue(cloudSyncSettingsProvider, fast));
        container_ = std::make_unique<ProviderContainer>(std::move(overrides));
        container_->read(authStateProvider); // the session's listener: a change of user resets the per-user state
        // The notification service is static and would carry over from an earlier test, hence the
        // reset before init. It is handed the address of a fixture member, so TearDown resets it
        // again before that member is destroyed.
        NotificationService::resetForTesting();
        NotificationService::init(&notifications_);
    }

    // The order matters. Scripts and held requests are let go first, because a worker still
    // waiting for its answer would keep waitForDone() blocked. The container goes next, then the
    // thread pool drains, then the calls the workers queued for this thread are delivered, and
    // last the box finishes its work while it still exists.
    void TearDown() override {
        sessionStandin().clearScripts();
        sessionStandin().release();
        NotificationService::resetForTesting();
        container_.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        box_->waitForIdle();
    }

    // A new account, signed in, with its phrase stored as the quiz stores it.
    Account signUp(const std::string& tag, const std::string& phrase) {
        Account a;
        a.email = test::uniqueEmail(tag);
        // The worker gets its own shared pointer and copies of the strings, so it depends on no
        // local variable of this function.
        auto auth = auth_;
        const auto user = test::await(QtConcurrent::run(
            [auth, email = a.email, pw = a.password] { return auth->createUserWithEmailAndPassword(email, pw); }));
        a.uid = user.uid;
        // The phrase is stored only after the session has settled on the new user. The identity
        // state may by then have been computed without a phrase, so it is invalidated below to be
        // read afresh.
        settleSession(a.uid);
        test::await(storage()->saveSecureData(SovereignIdentityService::storageKeyFor(a.uid), phrase));
        container_->invalidate(sovereignIdentityStateProvider);
        return a;
    }
    // Writes no phrase: an account that comes back relies on the one signUp left in secure
    // storage.
    void signIn(const Account& a) {
        auto repository = container_->read(authRepositoryProvider);
        const AuthResult result = test::await(QtConcurrent::run(
            [repository, a] { return repository->signInWithEmailAndPassword(a.email, a.password); }));
        ASSERT_TRUE(std::holds_alternative<firebase::AuthUser>(result));
        settleSession(a.uid);
    }
    // Goes through the controller, as the application's own sign-out does, then waits until the
    // session reports no uid at all.
    void signOut() {
        test::await(container_->read(authControllerProvider)->signOut());
        settleSession(std::nullopt);
    }
    // The session's change of user reaches the UI thread through a queued call.
    void settleSession(const std::optional<std::string>& uid) {
        // Two steps: the uid changes on the session object first, then qWait runs the event loop
        // for 50 ms so that the queued call is delivered. Checking the screens straight after the
        // uid changed could still find the last user's state.
        ASSERT_TRUE(test::waitUntil([&] { return auth_->uid() == uid; }));
        QTest::qWait(50);
    }

    std::shared_ptr<SecureStorageService> storage() { return container_->read(secureStorageServiceProvider); }
    std::shared_ptr<LocalNotarisationStore> records() { return container_->read(notarisationRecordStoreProvider); }

    // Reduces records to their hashes. Being a set, the result does not depend on the order in
    // which a list or store returns them.
    static std::set<std::string> hashesOf(const std::vector<NotarisationModel>& records) {
        std::set<std::string> out;
        for (const auto& r : records) out.insert(r.fileHash);
        return out;
    }
    // What the screens show now: the proof list, the hub's folders, the vault's cloud map.
    std::set<std::string> shownProofs() {
        // Refreshes before reading, so the result reflects what the store gives for the user
        // signed in at this moment, or for nobody.
        const auto list = container_->read(localNotarisationsProvider);
        test::await(list->refresh());
        return hashesOf(*list->state());
    }
    // The hub as its screen opens it.
    std::shared_ptr<HubFoldersNotifier> folders() {
        const auto hub = container_->read(notarisationHubProvider);
        // open() comes before folders(), in the order the screen follows; the tests also create
        // their folders through this helper.
        hub->open();
        return hub->folders();
    }
    std::set<std::string> shownFolders() {
        std::set<std::string> names;
        for (const auto& f : folders()->visibleFolders(std::nullopt)) {
            names.insert(f.name);
        }
        return names;
    }
    std::set<std::string> vaultEntries() {
        std::set<std::string> out;
        // A missing map and an empty one both give an empty set. For that reason the tests wait
        // for an expected entry with waitUntil, and let settleSync run before they conclude that a
        // signed-in user has none.
        const auto map = vaultCloudMapOf(container_->read(fileManagementProvider)->state());
        if (map) {
            for (const auto& entry : *map) out.insert(entry.fileHash);
        }
        return out;
    }
    // The capture list as its screen reads it: no refresh of its own.
    std::set<std::string> shownCaptures() {
        // Waits out a load in progress but starts none, so captures left from the last user would
        // show here. A capture written directly to the service needs an explicit refresh first.
        const auto hub = container_->read(webConstatHubProvider);
        EXPECT_TRUE(test::waitUntil([&] { return !hub->isLoading(); }));
        std::set<std::string> out;
        for (const auto& c : *hub->state()) out.insert(c.fileHash);
        return out;
    }
    // Writes a capture for the given uid straight into the local service, bypassing the hub's
    // notifier. Id and hash are both the SHA-256 of the tag in hex, so different tags give
    // different captures.
    void addCapture(const std::string& uid, const std::string& tag) {
        WebConstatModel capture;
        const auto digest = sha256(tag);
        capture.id = capture.fileHash = hexEncode(digest.data(), digest.size());
        capture.title = tag;
        capture.status = WebConstatStatus::anchored;
        capture.txid = std::string(43, 'c');
        capture.timestamp = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        container_->read(webConstatServiceProvider)->saveLocalConstatSync(uid, capture);
    }

    // Lets the synchronisation of the signed-in user finish its passes.
    void settleSync() {
        // Waits for a finished pass, then for the backup queue to empty, then 300 ms more with the
        // event loop running. At a poll interval of 40 ms that leaves room for about seven further
        // polls, in which a late or stray entry could surface.
        const auto files = container_->read(fileManagementProvider);
        ASSERT_TRUE(test::waitUntil([&] { return files->isListening() && files->finishedPasses() > 0; }));
        ASSERT_TRUE(test::waitUntil([&] { return files->pendingBackups() == 0; }));
        QTest::qWait(300);
    }
    // Fetches the figures anew, so it tells what the server holds for the current user. No billing
    // information gives nullopt, which is distinct from a balance of 0.
    std::optional<double> credits() {
        const auto billing = container_->read(billingControllerProvider);
        test::await(billing->refresh());
        return billing->info() ? std::optional(billing->info()->profile.credits) : std::nullopt;
    }
    static std::set<std::string> cloudProofs(const Account& a) {
        std::set<std::string> ids;
        for (const auto& d : test::firestoreFor(a.uid)->list("users/" + a.uid + "/bundles")) ids.insert(d.id());
        return ids;
    }

    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned. Binary mode keeps the bytes exactly as given, which
    // matters for content that gets hashed.
    std::filesystem::path makeFile(const std::string& name, const std::string& content) {
        const auto path = dir_ / "picked" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Members are destroyed in reverse order of declaration: the directory outlives the box stored
    // in it, and the secret stores outlive the session and container that were given them.
    test::TempDir dir_;
    InMemorySecretStore keys_, credentials_;
    std::shared_ptr<firebase::RestFirebaseAuth> auth_;
    std::shared_ptr<EncryptedBox> box_;
    std::unique_ptr<ProviderContainer> container_;
    RecordingNotifications notifications_;
};

// Derives a proof from its tag alone: the same tag gives the same hash. The tests put the uid in
// the tag, so the proofs of two accounts cannot share a hash.
NotarisationModel proofOf(const std::string& tag) {
    NotarisationModel m;
    const auto digest = sha256(tag);
    m.id = m.fileHash = hexEncode(digest.data(), digest.size());
    m.title = tag;
    m.fileName = tag + ".zip";
    m.timestamp = 1700000000000;
    m.txid = std::string(43, 'a'); // anchored: no draft clean-up takes it
    m.status = NotarisationStatus::anchored;
    return m;
}

// First shows that A's data is visible, since an empty list proves something only if it was filled
// before. Then the same helpers are asked with nobody signed in, with B, and with A again.
TEST_F(TwoAccounts, NeitherSeesTheOthersProofsFoldersVaultEntriesOrBillingFigures) {
    const Account a = signUp("alice", kPhraseA);
    // A gets 42 credits and B gets 7, so a figure left from the other account is recognised at
    // once.
    sessionStandin().control("POST", "/__standin/billing/" + a.uid + "/profile", {{"credits", 42}});
    const auto proofA = proofOf("proof of alice " + a.uid);
    // The key is made from the file hash and the uid. The same hash asked for with B's uid must
    // later find nothing.
    test::await(storage()->saveSecureData(LocalNotarisationStore::passwordKey(proofA.fileHash, a.uid), "pw-a"));
    test::await(records()->saveLocalNotarisation(proofA));
    ASSERT_TRUE(test::await(folders()->create("Dossier A", "#112233",
                                                                                           std::nullopt)));
    settleSync();
    // The backup runs in the background, so the test waits for the document in A's cloud before it
    // looks at the vault entries.
    ASSERT_TRUE(test::waitUntil([&] { return cloudProofs(a).count(proofA.fileHash) != 0; }));
    EXPECT_EQ(shownProofs(), std::set<std::string>{proofA.fileHash});
    EXPECT_EQ(shownFolders(), std::set<std::string>{"Dossier A"});
    ASSERT_TRUE(test::waitUntil([&] { return vaultEntries() == std::set<std::string>{proofA.fileHash}; }));
    EXPECT_EQ(credits(), 42);
    addCapture(a.uid, "capture of alice");
    // The capture went directly to the service, so the hub has to be told to load again.
    test::await(container_->read(webConstatHubProvider)->refresh());
    EXPECT_EQ(shownCaptures().size(), 1u);

    signOut();
    EXPECT_TRUE(shownCaptures().empty());
    EXPECT_TRUE(shownProofs().empty());
    EXPECT_TRUE(shownFolders().empty());
    EXPECT_TRUE(vaultEntries().empty());
    // Read without a refresh: credits() would fetch new figures and so hide any that were kept
    // from A.
    EXPECT_FALSE(container_->read(billingControllerProvider)->infoForChecks()) << "nothing of the last user's figures";

    const Account b = signUp("bruno", kPhraseB);
    sessionStandin().control("POST", "/__standin/billing/" + b.uid + "/profile", {{"credits", 7}});
    // B's 7 credits are already on the server but have not been fetched, so figures present here
    // could only be left over.
    EXPECT_FALSE(container_->read(billingControllerProvider)->infoForChecks());
    // The emptiness checks below count only once B's synchronisation has run; before that, an
    // empty vault would say nothing.
    settleSync();
    EXPECT_TRUE(shownProofs().empty());
    EXPECT_TRUE(shownFolders().empty());
    EXPECT_TRUE(vaultEntries().empty());
    EXPECT_TRUE(container_->read(fileManagementProvider)->state().decryptedDirectories.empty());
    EXPECT_EQ(credits(), 7);
    EXPECT_TRUE(shownCaptures().empty());
    EXPECT_FALSE(storage()->readSecureData(LocalNotarisationStore::passwordKey(proofA.fileHash, b.uid)));

    // B gets a proof and a folder too, so that A's return tests the separation in the other
    // direction.
    const auto proofB = proofOf("proof of bruno " + b.uid);
    test::await(records()->saveLocalNotarisation(proofB));
    ASSERT_TRUE(test::await(folders()->create("Dossier B", "#445566",
                                                                                           std::nullopt)));
    settleSync();
    // Looks for A's hash and does not ask for an empty cloud, since B's own proof may be backed up
    // there.
    EXPECT_FALSE(cloudProofs(b).count(proofA.fileHash)) << "nothing of the first account in its cloud";

    signOut();
    signIn(a);
    settleSync();
    // Exact sets check both ways at once: A's entries survived the sign-out, and none of B's were
    // added.
    EXPECT_EQ(shownProofs(), std::set<std::string>{proofA.fileHash});
    EXPECT_EQ(shownFolders(), std::set<std::string>{"Dossier A"});
    ASSERT_TRUE(test::waitUntil([&] { return vaultEntries() == std::set<std::string>{proofA.fileHash}; }));
    EXPECT_EQ(credits(), 42);
    EXPECT_EQ(shownCaptures().size(), 1u);
    EXPECT_EQ(cloudProofs(a), std::set<std::string>{proofA.fileHash});
    // B's record is still on the machine under B's uid while A is signed in: sign-out hides
    // records, it does not erase them.
    EXPECT_EQ(hashesOf(records()->getLocalNotarisationsFor(b.uid)), std::set<std::string>{proofB.fileHash});
}

// A notarisation goes on after its screen closes: started by A, answered
// after A signed out and B signed in, it ends in A's list and cloud with
// A's token, and B sees nothing of it (list, cloud, notification, flow).
TEST_F(TwoAccounts, ANotarisationThatOutlivesItsUsersSignOutStaysThatUsers) {
    const Account a = signUp("alice", kPhraseA);
    settleSync();
    // Clears the log, so the /anchor request awaited below can only be the one this flow sends.
    sessionStandin().clearRequests();
    // Holds the first POST to /anchor without an answer until release(), which gives the test time
    // to change accounts in the middle of the notarisation.
    sessionStandin().script({{"method", "POST"}, {"path", "/anchor"}, {"times", 1}, {"hang", true}});

    NewNotarisationFlow::Options options;
    options.stageDelay = std::chrono::milliseconds(10);
    auto flow = std::make_unique<NewNotarisationFlow>(*container_, options);
    // Both flags must stay false to the end: the outcome belongs to A, and the flow must not
    // announce it, good or bad, while B is signed in.
    bool succeeded = false, failed = false;
    QObject::connect(flow.get(), &NewNotarisationFlow::succeeded, [&] { succeeded = true; });
    QObject::connect(flow.get(), &NewNotarisationFlow::failed, [&] { failed = true; });
    flow->addPickedPaths({QString::fromStdString(makeFile("secret-of-alice.txt", "evidence").string())});
    flow->setTitle(QStringLiteral("Titre secret d'Alice"));
    flow->setPassword(QStringLiteral("archive-pw"));
    ASSERT_TRUE(flow->start());
    const auto anchorArrived = [] {
        for (const auto& r : sessionStandin().requests()) {
            if (r.value("path", "") == "/anchor") return true;
        }
        return false;
    };
    // Signing out before the request arrived would test another case, a notarisation interrupted
    // before anchoring.
    ASSERT_TRUE(test::waitUntil(anchorArrived, std::chrono::seconds(60)));

    signOut();
    const Account b = signUp("bruno", kPhraseB);
    // B's synchronisation is running before A's answer is released, so the late result lands in a
    // fully active session of another user.
    settleSync();
    sessionStandin().release();

    // The lookup names A's uid, so it works while B is signed in and does not depend on what the
    // screens show.
    ASSERT_TRUE(test::waitUntil([&] { return !records()->getLocalNotarisationsFor(a.uid).empty(); },
                                std::chrono::seconds(60)));
    const NotarisationModel stored = records()->getLocalNotarisationsFor(a.uid).front();
    EXPECT_TRUE(stored.txid.has_value()) << "anchored with A's token";
    EXPECT_EQ(stored.title, "Titre secret d'Alice");
    const auto anchored = sessionStandin().control("GET", "/__standin/anchors/" + stored.fileHash);
    EXPECT_EQ(anchored.value("uid", ""), a.uid);
    EXPECT_EQ(storage()->readSecureData(LocalNotarisationStore::passwordKey(stored.fileHash, a.uid)),
              std::optional<std::string>("archive-pw"));
    ASSERT_TRUE(test::waitUntil([&] { return cloudProofs(a).count(stored.fileHash) != 0; }))
        << "backed up into A's cloud";

    // Gives B's synchronisation further passes after A's backup, so that a record gone astray
    // would have time to appear before the checks for absence.
    settleSync();
    EXPECT_TRUE(records()->getLocalNotarisationsFor(b.uid).empty());
    EXPECT_FALSE(storage()->readSecureData(LocalNotarisationStore::passwordKey(stored.fileHash, b.uid)));
    EXPECT_TRUE(cloudProofs(b).empty());
    EXPECT_TRUE(shownProofs().empty());
    EXPECT_TRUE(vaultEntries().empty());
    EXPECT_TRUE(notifications_.all().isEmpty()) << notifications_.all().join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(failed);
    // The title contains "Alice", so a progress line that quoted it after the change of user would
    // be caught here.
    for (const QString& line : flow->runLines()) EXPECT_FALSE(line.contains(QStringLiteral("Alice"))) << line.toStdString();
    EXPECT_FALSE(flow->state().busy);

    // A, back on this machine, finds it.
    signOut();
    signIn(a);
    EXPECT_EQ(shownProofs(), std::set<std::string>{stored.fileHash});
}


// The same for a draft finalised from its detail: the anchoring answers
// after A signed out and B signed in, and the anchored record is A's.
TEST_F(TwoAccounts, ADraftFinalisedAcrossASignOutIsAnchoredInItsUsersListOnly) {
    const Account a = signUp("alice", kPhraseA);
    NewNotarisationFlow::Options options;
    options.stageDelay = std::chrono::milliseconds(1);
    NewNotarisationFlow flow(*container_, options);
    flow.addPickedPaths({QString::fromStdString(makeFile("draft-of-alice.txt", "draft evidence").string())});
    flow.setTitle(QStringLiteral("Brouillon d'Alice"));
    flow.setPassword(QStringLiteral("draft-pw"));
    // With true the flow ends at a stored draft: the record appears in A's list with no
    // transaction id, which is checked below before anything is anchored.
    ASSERT_TRUE(flow.start(true));
    ASSERT_TRUE(test::waitUntil([&] { return !records()->getLocalNotarisationsFor(a.uid).empty(); },
                                std::chrono::seconds(60)));
    const NotarisationModel draft = records()->getLocalNotarisationsFor(a.uid).front();
    ASSERT_FALSE(draft.txid.has_value());

    sessionStandin().clearRequests();
    sessionStandin().script({{"method", "POST"}, {"path", "/anchor"}, {"times", 1}, {"hang", true}});
    // Must be taken while A is signed in: the repository it returns is bound to the user of this
    // moment, and goes on acting for A after the session has passed to B.
    auto bound = container_->read(notarisationRepositoryProvider)->actingForCurrentUser();
    QFuture<NotarisationModel> anchoring = bound->anchorDraft(draft);
    ASSERT_TRUE(test::waitUntil(
        [] {
            for (const auto& r : sessionStandin().requests()) {
                if (r.value("path", "") == "/anchor") return true;
            }
            return false;
        },
        std::chrono::seconds(60)));
    signOut();
    const Account b = signUp("bruno", kPhraseB);
    sessionStandin().release();

    // The future still completes with the anchored record, although the account that started it is
    // no longer signed in.
    const NotarisationModel anchored = test::await(anchoring);
    ASSERT_TRUE(anchored.txid.has_value());
    const auto mine = records()->getLocalNotarisationsFor(a.uid);
    // Exactly one record: the anchored one took the draft's place and was not added beside it.
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine.front().txid, anchored.txid) << "anchored in A's list";
    EXPECT_TRUE(records()->getLocalNotarisationsFor(b.uid).empty());
    EXPECT_EQ(sessionStandin().control("GET", "/__standin/anchors/" + draft.fileHash).value("uid", ""), a.uid);
    // Polls for A's backup document by its path, read as A, because the upload may finish after
    // the anchoring has returned.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto doc = test::firestoreFor(a.uid)->get(ProofBackupService::documentPath(a.uid, draft.fileHash));
        return doc.exists;
    }));
    EXPECT_TRUE(cloudProofs(b).empty());
}

} // namespace
} // namespace tw
