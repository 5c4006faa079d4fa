/*
 * Runs the proof synchronisation end to end: simulated devices, each with its own encrypted store
 * and provider container, exchange proofs through the Firestore endpoint that the tests supply.
 * Reading the file management provider starts the listeners; their passes restore cloud proofs
 * into the local store, back up local ones and carry out deletions. Most of this happens on other
 * threads, so the tests wait for a condition and then let several more polls pass before claiming
 * that nothing else changed. Documents are encrypted with a key tied to the user's phrase, which
 * lets a test plant entries that a device can list but not open. A device must be signed in before
 * records are added or its notifier is read.
 */
#include "core/arweave/ArweaveGateway.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/file_management/presentation/CloudProofDeletions.h"
#include "features/file_management/presentation/DeletedProofsStore.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/file_management/presentation/RestorableProof.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/cloud/ProofBackupService.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/hub/records/ExpiredDraftCleaner.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/IdentityTestSupport.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

#include <mutex>

namespace tw {
namespace {

using nlohmann::json;
using test::keyA;
using test::keyB;
using test::kPhraseA;
using test::kPhraseB;
using test::sessionStandin;

// Gives the 64 lower-case hex digits of the tag's SHA-256, so a test can name the same proof again
// from its tag alone.
std::string hashOf(const std::string& tag) {
    const auto digest = sha256(tag);
    return hexEncode(digest.data(), digest.size());
}

// id and fileHash are the same value, as a restorable record needs. The fixed timestamp lies in
// November 2023, far more than 48 hours back, which is why the draft clean-up picks such a record
// up at once.
NotarisationModel proof(const std::string& tag) {
    NotarisationModel m;
    m.id = m.fileHash = hashOf(tag);
    m.title = tag;
    m.description = "about " + tag;
    m.fileName = tag + ".zip";
    m.timestamp = 1700000000000;
    return m;
}

// The signed-in user as the session would give it, changed by the test.
class SwitchableUser : public CurrentUser {
public:
    // The uid and its token change under one lock, because background work reads them while the
    // test switches users.
    void set(std::optional<std::string> uid) {
        std::lock_guard lock(mutex_);
        // The token is issued from the uid before the next statement moves that uid away.
        token_ = uid ? sessionStandin().issueIdToken(*uid) : std::string();
        uid_ = std::move(uid);
    }
    std::optional<std::string> uid() const override {
        std::lock_guard lock(mutex_);
        return uid_;
    }
    // Throws when nobody is signed in rather than handing out an empty token. The flag is ignored:
    // the token changes only through set().
    std::string idToken(bool) override {
        std::lock_guard lock(mutex_);
        if (!uid_) throw NotSignedInError("nobody is signed in");
        return token_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> uid_;
    std::string token_;
};

// Short intervals keep the waits short, and a limit of two backups is well below the eight records
// of the bulk test, so that test has to work through a queue.
CloudSyncSettings fastSettings() {
    CloudSyncSettings s;
    s.pollInterval = std::chrono::milliseconds(40);
    s.maxConcurrentBackups = 2;
    return s;
}

// One device: its own store (box and key), its own provider container.
class Device {
public:
    // The box key is random for each device, so two devices have nothing in common locally and
    // whatever passes between them goes through the cloud.
    explicit Device(const std::string& name) {
        box_ = EncryptedBox::open(dir_.path(), name, secureRandomBytes(32));
        // The Firestore user and the uid source both come from the same SwitchableUser, so
        // requests and listeners agree on who is signed in. The uid lambda holds its own reference
        // to that user and does not depend on the Device being alive.
        container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(secureBoxProvider, box_),
            overrideWithValue<std::shared_ptr<CurrentUser>>(firestoreUserProvider, user_),
            overrideWithValue(firestoreEndpointProvider,
                              std::make_shared<FirestoreEndpoint>(test::standinFirestoreEndpoint())),
            overrideWithValue(currentUidSourceProvider,
                              CurrentUidSource([u = user_] { return u->uid(); })),
            overrideWithValue(cloudSyncSettingsProvider, fastSettings()),
            overrideWithValue(localProofListRefreshProvider, std::function<void()>([this] { ++refreshes; })),
        });
    }
    // The order matters: dropping the container first lets go of its notifiers, then work already
    // in the thread pool runs out, and then the box finishes its pending work. The temporary
    // directory is the first member and so is destroyed last, after the box that lives in it.
    ~Device() {
        container_.reset();
        QThreadPool::globalInstance()->waitForDone();
        box_->waitForIdle();
    }

    // Signs `uid` in with `phrase` stored, as the session layer would: the
    // phrase state of the previous user is discarded.
    void signIn(const std::string& uid, const std::optional<std::string>& phrase = kPhraseA) {
        user_->set(uid);
        // Stored before the state is invalidated, so the next read of the identity finds the
        // phrase. With nullopt nothing is stored and the user stays without one.
        if (phrase) test::await(storage()->saveSecureData(SovereignIdentityService::storageKeyFor(uid), *phrase));
        container_->invalidate(sovereignIdentityStateProvider);
    }

    std::shared_ptr<FileManagementNotifier> files() { return container_->read(fileManagementProvider); }
    std::shared_ptr<SecureStorageService> storage() { return container_->read(secureStorageServiceProvider); }
    std::shared_ptr<LocalNotarisationStore> records() { return container_->read(notarisationRecordStoreProvider); }
    // The hub's clean-up of drafts 48 hours old, as the application runs it.
    int cleanUpDrafts() { return test::await(container_->read(notarisationHubProvider)->cleaner()->run()); }

    // Needs a signed-in user, because the password key is built from the current uid. The password
    // is saved before the record, so the record does not appear in the store without it.
    void add(const NotarisationModel& record, const std::string& password) {
        test::await(storage()->saveSecureData(LocalNotarisationStore::passwordKey(record.fileHash, *user_->uid()),
                                              password));
        test::await(records()->saveLocalNotarisation(record));
    }
    std::set<std::string> local() {
        std::set<std::string> out;
        for (const auto& r : records()->getLocalNotarisations()) out.insert(r.fileHash);
        return out;
    }
    // Looks under the current user's key, so the answer changes with the signed-in user; nullopt
    // means that no password is stored for this proof.
    std::optional<std::string> password(const std::string& fileHash) {
        return storage()->readSecureData(LocalNotarisationStore::passwordKey(fileHash, *user_->uid()));
    }
    // Waits until no backup is left, then lets several polls go by (a
    // snapshot is delivered only when something changed).
    bool settle(int polls = 6) {
        const auto files = this->files();
        if (!test::waitUntil([&] { return files->pendingBackups() == 0; })) return false;
        // The condition cannot become true, so this uses up the full time: 6 polls of 40 ms make
        // 240 ms.
        test::waitUntil([] { return false; }, fastSettings().pollInterval * polls);
        // Checked again because a poll during the wait may have queued a new backup.
        return files->pendingBackups() == 0;
    }

    // Counts how often the synchronisation asked for the local proof list to be refreshed.
    int refreshes = 0;

private:
    test::TempDir dir_;
    std::shared_ptr<SwitchableUser> user_ = std::make_shared<SwitchableUser>();
    std::shared_ptr<EncryptedBox> box_;
    std::unique_ptr<ProviderContainer> container_;
};

class CloudSyncTest : public ::testing::Test {
protected:
    void SetUp() override { uid_ = test::testUid(); }
    void TearDown() override { sessionStandin().clearScripts(); }

    std::shared_ptr<RestFirestoreClient> cloud() { return test::firestoreFor(uid_); }
    std::string bundlePath(const std::string& id) { return ProofBackupService::documentPath(uid_, id); }

    // A proof document as some device wrote it.
    void putBundle(const std::string& documentId, const std::string& bundleId, const DecryptedBundleMetadata& metadata,
                   const SecretBytes& key = keyA()) {
        // The document id and the bundleId inside it are separate parameters so that a test can
        // make them disagree. The default key is the one for kPhraseA; keyB gives a document that
        // such a device can list but not decrypt.
        const auto doc = EncryptedBundleMetadata::createEncrypted(key, bundleId, MetadataCryptoService(), metadata);
        cloud()->set(bundlePath(documentId), fieldsFromPlainJson(json::parse(doc.toMap().dump())));
    }
    // Packs the metadata a backup holds: the title, the password and the complete record from
    // which another device can rebuild the proof.
    static DecryptedBundleMetadata carrying(const NotarisationModel& record, std::optional<std::string> password) {
        DecryptedBundleMetadata m;
        m.title = record.title;
        m.filePassword = std::move(password);
        m.notarisationMap = record.toMap();
        return m;
    }
    std::set<std::string> cloudIds() {
        std::set<std::string> ids;
        for (const auto& d : cloud()->list("users/" + uid_ + "/bundles")) ids.insert(d.id());
        return ids;
    }
    // Decrypts with keyA, so it suits documents written under kPhraseA. A missing document gives
    // nullopt, so callers first wait until the id is in the cloud.
    std::optional<DecryptedBundleMetadata> openedInCloud(const std::string& id) {
        const auto doc = cloud()->get(bundlePath(id));
        if (!doc.exists) return std::nullopt;
        return EncryptedBundleMetadata::fromMap(toPlainJson(doc.fields)).decrypt(MetadataCryptoService(), keyA());
    }

    std::string uid_;
};

// Three proofs start out split over two devices, two on the first and one on the second, and must
// end up on both and in the cloud.
TEST_F(CloudSyncTest, TwoDevicesWithTheSamePhraseConverge) {
    Device a("a"), b("b");
    const auto p1 = proof("one"), p2 = proof("two"), p3 = proof("three");
    a.signIn(uid_);
    b.signIn(uid_);
    a.add(p1, "pw-one");
    a.add(p2, "pw-two");
    b.add(p3, "pw-three");

    // Both notifiers are held for the whole test, and reading them is what starts the exchange.
    const auto filesA = a.files();
    const auto filesB = b.files();
    const std::set<std::string> all = {p1.fileHash, p2.fileHash, p3.fileHash};
    ASSERT_TRUE(test::waitUntil([&] { return a.local() == all && b.local() == all; }));
    EXPECT_EQ(cloudIds(), all);
    // On each device one of these two passwords was typed in locally and the other arrived through
    // the cloud.
    for (auto* device : {&a, &b}) {
        EXPECT_EQ(device->password(p1.fileHash), "pw-one");
        EXPECT_EQ(device->password(p3.fileHash), "pw-three");
    }
    EXPECT_TRUE(test::waitUntil([&] { return a.refreshes >= 1 && b.refreshes >= 1; }))
        << "the local list is refreshed after a restore";
    // Waited for separately: a record in the local store does not yet prove that the notifier's
    // own state holds the decrypted bundle.
    ASSERT_TRUE(test::waitUntil([&] { return filesA->state().decryptedBundles.size() == 3; }));
    EXPECT_EQ(filesA->state().decryptedBundles.find(p3.fileHash)->filePassword, "pw-three");
    EXPECT_EQ(filesA->state().metadataKey->bytes(), keyA().bytes());
    EXPECT_EQ(filesA, a.files()) << "one notifier while the user stays";

    // the restored record is the backed-up one, field for field
    const auto restored = b.records()->getLocalNotarisations();
    const auto found = std::find_if(restored.begin(), restored.end(), [&](auto& r) { return r.fileHash == p1.fileHash; });
    ASSERT_NE(found, restored.end());
    EXPECT_EQ(*found, p1);
}

TEST_F(CloudSyncTest, ADocumentThePhraseCannotOpenBlocksNothingAndIsNeverOverwritten) {
    const auto mine = proof("mine-elsewhere"), clash = proof("clash"), good = proof("good");
    DecryptedBundleMetadata foreign = carrying(clash, "theirs");
    // Stored under the same proof id as a record the device is about to add, but encrypted with
    // the other phrase's key. A backup that wrote without regard to this would destroy someone
    // else's data.
    putBundle(clash.fileHash, clash.fileHash, foreign, keyB());
    putBundle(good.fileHash, good.fileHash, carrying(good, "pw-good"));
    // A second kind of unreadable entry: its metadata is no ciphertext at all.
    cloud()->set(bundlePath(hashOf("damaged")), {{"bundleId", hashOf("damaged")}, {"encryptedMetadata", "%%%"}});
    // Kept for the comparison after the synchronisation; both the fields and the update time must
    // still match.
    const auto before = cloud()->get(bundlePath(clash.fileHash));

    Device a("a");
    a.signIn(uid_);
    a.add(clash, "mine"); // the same proof id as the foreign document
    a.add(mine, "pw-mine");
    a.files(); // the listeners start at the first read, as the vault's does
    // The two conditions cover both directions: `good` came down and `mine` went up, although two
    // other documents cannot be opened.
    ASSERT_TRUE(test::waitUntil([&] { return a.local().count(good.fileHash) && cloudIds().count(mine.fileHash); }));
    ASSERT_TRUE(a.settle());

    const auto after = cloud()->get(bundlePath(clash.fileHash));
    EXPECT_EQ(after.fields, before.fields);
    EXPECT_EQ(after.updateTime, before.updateTime);
    EXPECT_EQ(a.password(good.fileHash), "pw-good");
    const auto& state = a.files()->state();
    // The four are the foreign, the damaged and the good document plus the device's own backup of
    // `mine`. Unreadable entries are missing only from the decrypted list.
    EXPECT_EQ(state.encryptedBundles.size(), 4u) << "every document stays in the list";
    EXPECT_FALSE(state.decryptedBundles.contains(clash.fileHash));
    EXPECT_FALSE(state.decryptedBundles.contains(hashOf("damaged")));
}

TEST_F(CloudSyncTest, OnlyARecordThatNamesItsOwnDocumentIsRestored) {
    const auto ok = proof("restorable");
    struct Case {
        const char* name;
        std::string documentId;
        std::string bundleId;
        std::function<DecryptedBundleMetadata()> metadata;
    };
    // Starts from a valid record and alters its map, so a case differs from a restorable proof in
    // just the field under test. The change is made on a plain json copy, which goes through text
    // and back into the ordered type that the metadata holds.
    auto with = [](NotarisationModel r, const std::function<void(json&)>& change) {
        DecryptedBundleMetadata m = carrying(r, "pw");
        json map = json::parse(m.notarisationMap->dump());
        change(map);
        m.notarisationMap = nlohmann::ordered_json::parse(map.dump());
        return m;
    };
    const auto other = proof("other");
    // A restore needs the document id, the bundleId field, and the record's id and fileHash to
    // name the same proof. The rows break one of these links, leave the record out, or put in a
    // file name or field type that must be refused.
    const Case cases[] = {
        {"no record map", hashOf("no-map"), hashOf("no-map"), [] { DecryptedBundleMetadata m; m.title = "t"; return m; }},
        {"record of another proof", hashOf("x1"), hashOf("x1"), [&] { return carrying(other, "pw"); }},
        {"bundleId field of another proof", hashOf("x2"), other.fileHash,
         [&] { return with(proof("x2"), [](json&) {}); }},
        {"upper-case hash", hashOf("x3"), hashOf("x3"),
         [&] { return with(proof("x3"), [](json& m) { for (auto& c : m["fileHash"].get_ref<std::string&>()) c = char(std::toupper(c)); }); }},
        {"file name with a folder", hashOf("x4"), hashOf("x4"),
         [&] { return with(proof("x4"), [](json& m) { m["fileName"] = "../../evil.zip"; }); }},
        {"file name of two dots", hashOf("x5"), hashOf("x5"), [&] { return with(proof("x5"), [](json& m) { m["fileName"] = ".."; }); }},
        {"id of another proof", hashOf("x6"), hashOf("x6"),
         [&] { return with(proof("x6"), [&](json& m) { m["id"] = other.fileHash; }); }},
        {"field of the wrong type", hashOf("x7"), hashOf("x7"),
         [&] { return with(proof("x7"), [](json& m) { m["timestamp"] = "yesterday"; }); }},
    };
    // Written before the device starts, so the bad documents are already there beside the good one
    // when it first reads the cloud.
    for (const auto& c : cases) putBundle(c.documentId, c.bundleId, c.metadata());
    putBundle(ok.fileHash, ok.fileHash, carrying(ok, "pw-ok"));

    Device a("a");
    a.signIn(uid_);
    a.files();
    ASSERT_TRUE(test::waitUntil([&] { return a.local().count(ok.fileHash); })) << "the bad ones block nothing";
    ASSERT_TRUE(a.settle());
    EXPECT_EQ(a.local(), std::set<std::string>{ok.fileHash});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The password is part of the same metadata as the record, so a rejected record must not
        // leave its password behind in secure storage.
        EXPECT_FALSE(a.password(c.documentId)) << "no password stored either";
    }
    // Eight rejected documents and the good one make nine, and a document added by the device
    // would raise the count.
    EXPECT_EQ(cloudIds().size(), std::size(cases) + 1) << "nothing backed up over them";
}

TEST(RestorableProofNames, PlainFileNamesOnly) {
    // Slash and backslash both count as separators, wherever they stand in the name. Spaces,
    // brackets and letters outside ASCII are accepted, whereas a line break is not.
    const std::pair<const char*, bool> cases[] = {
        {"photo.jpg", true}, {"archive_1735689600000.zip", true}, {"rapport final (v2).pdf", true},
        {"é.txt", true},     {"", false},  {".", false}, {"..", false}, {"a/b", false}, {"a\\b", false},
        {"/etc", false},     {"x\ny", false},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(isPlainFileName(name), plain) << name;
}

TEST_F(CloudSyncTest, ALaterDocumentWithTheSameBundleIdWinsAndFoldersAreRead) {
    // Both documents below carry this one bundleId, and decrypted bundles are keyed by it, so two
    // documents end up as one entry.
    const auto p = proof("dup");
    // documents are listed in id order: "0…" before "f…"
    auto first = carrying(p, "pw");
    first.title = "earlier";
    auto second = carrying(p, "pw");
    second.title = "later";
    putBundle(std::string(64, '0'), p.fileHash, first);
    putBundle(std::string(64, 'f'), p.fileHash, second);

    MetadataCryptoService crypto;
    DecryptedDirectory named;
    named.name = "Impôts";
    named.colorHex = "#112233";
    cloud()->set("users/" + uid_ + "/directories/d1", {{"encryptedMetadata", crypto.encrypt(named.toJson(), keyA())}});
    cloud()->set("users/" + uid_ + "/directories/d2", {{"id", "folder-two"}, {"encryptedMetadata", ""}});
    cloud()->set("users/" + uid_ + "/directories/d3", {{"encryptedMetadata", crypto.encrypt(named.toJson(), keyB())}});

    Device a("a");
    a.signIn(uid_);
    const auto files = a.files();
    ASSERT_TRUE(test::waitUntil([&] {
        // Encrypted folders are counted before decryption, so the one written with keyB is among
        // the three.
        return files->state().decryptedBundles.size() == 1 && files->state().encryptedDirectories.size() == 3;
    }));
    EXPECT_EQ(files->state().decryptedBundles.find(p.fileHash)->title, "later");

    const auto& folders = files->state().decryptedDirectories;
    ASSERT_EQ(folders.size(), 2u) << "the folder of another phrase is left out";
    // d1 has no id field, so its document id serves as the key, in contrast to the folder looked
    // up next.
    EXPECT_EQ(*folders.find("d1"), named);
    const auto* untitled = folders.find("folder-two");
    ASSERT_NE(untitled, nullptr) << "keyed by its id field";
    // The folder is still shown, with some non-empty name and the default colour.
    EXPECT_FALSE(untitled->name.empty());
    EXPECT_EQ(untitled->colorHex, "#557A61");
}

// The records are all added before the notifier is first read, so the first pass meets a full
// local store and an empty cloud.
TEST_F(CloudSyncTest, AnEmptyCloudGetsEveryLocalProofAFewAtATime) {
    Device a("a");
    a.signIn(uid_);
    std::set<std::string> all;
    for (int i = 0; i < 7; ++i) {
        const auto p = proof("bulk" + std::to_string(i));
        a.add(p, "pw" + std::to_string(i));
        all.insert(p.fileHash);
    }
    auto draft = proof("draft");
    // Without a transaction id the record is a draft, which brings the number of expected
    // documents to eight.
    draft.txid.reset();
    a.add(draft, "pw-draft");
    all.insert(draft.fileHash);

    const auto files = a.files();
    std::size_t most = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        most = std::max(most, files->pendingBackups());
        // Compares the whole set, so an unexpected document fails the test just as a missing one
        // does.
        return cloudIds() == all;
    }));
    EXPECT_EQ(openedInCloud(hashOf("bulk3"))->filePassword, "pw3");
    // The complete map is compared, which shows that a record without a txid survives encryption
    // and upload unchanged.
    EXPECT_EQ(openedInCloud(draft.fileHash)->notarisationMap, draft.toMap()) << "drafts too";
    ASSERT_TRUE(a.settle());
    EXPECT_EQ(files->pendingBackups(), 0u);
}

TEST_F(CloudSyncTest, OverlappingSnapshotsEndOnTheLatest) {
    const auto p = proof("changing");
    putBundle(p.fileHash, p.fileHash, carrying(p, "pw"));
    Device a("a");
    a.signIn(uid_);
    const auto files = a.files();
    // The listener must be running with a first result before the burst of writes starts;
    // otherwise one late snapshot could cover them all.
    ASSERT_TRUE(test::waitUntil([&] { return files->state().decryptedBundles.contains(p.fileHash); }));
    for (int i = 0; i < 15; ++i) {
        auto m = carrying(p, "pw");
        m.title = "version " + std::to_string(i);
        putBundle(p.fileHash, p.fileHash, m);
        // Gives snapshots a chance to be handled between writes, so a new one can arrive while an
        // earlier one is still being decrypted.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(a.settle());
    // The loop ends at i = 14. A slow pass over an older snapshot that finished last would leave a
    // smaller number here.
    EXPECT_EQ(files->state().decryptedBundles.find(p.fileHash)->title, "version 14");
    EXPECT_EQ(files->state().encryptedBundles.size(), 1u);
}

TEST_F(CloudSyncTest, ADeletedProofStaysDeletedOnBothDevices) {
    Device a("a"), b("b");
    const auto keep = proof("keep"), gone = proof("gone");
    a.signIn(uid_);
    b.signIn(uid_);
    a.add(keep, "pw-keep");
    a.add(gone, "pw-gone");
    a.files();
    b.files();
    const std::set<std::string> both = {keep.fileHash, gone.fileHash};
    // The second device must hold a restored copy first, or its later absence would prove nothing
    // about the deletion.
    ASSERT_TRUE(test::waitUntil([&] { return b.local() == both && cloudIds() == both; }));

    // The local part is done when this future ends, so the next two checks need no wait. The cloud
    // and the other device follow later and are waited for.
    test::await(a.files()->deleteProof(gone.fileHash));
    EXPECT_EQ(a.local(), std::set<std::string>{keep.fileHash});
    EXPECT_FALSE(a.password(gone.fileHash));
    const std::set<std::string> one = {keep.fileHash};
    ASSERT_TRUE(test::waitUntil([&] { return b.local() == one && cloudIds() == one; }));
    // A wait of its own, because the password may go a moment after the record.
    EXPECT_TRUE(test::waitUntil([&] { return !b.password(gone.fileHash); })) << "its password goes with it";
    ASSERT_TRUE(a.settle());
    ASSERT_TRUE(b.settle());
    EXPECT_EQ(a.local(), one);
    EXPECT_EQ(b.local(), one);
    EXPECT_EQ(cloudIds(), one);
    for (auto* device : {&a, &b}) {
        // The second device keeps the deletion in its own storage too, although it learnt of it
        // only through the cloud. That list is what stops a restore if the document turns up
        // again.
        EXPECT_TRUE(DeletedProofsStore(device->storage()).isDeleted(uid_, gone.fileHash));
    }

    // a copy written again by a device that had not heard of it yet is not restored, and goes again
    putBundle(gone.fileHash, gone.fileHash, carrying(gone, "pw-gone"));
    ASSERT_TRUE(test::waitUntil([&] { return cloudIds() == one; }));
    ASSERT_TRUE(a.settle());
    EXPECT_EQ(a.local(), one);
    EXPECT_EQ(b.local(), one);

    // deletion records that the phrase did not write are ignored
    cloud()->set(CloudProofDeletions::collectionPath(uid_) + "/" + keep.fileHash,
                 {{"bundleId", keep.fileHash},
                  {"encryptedMetadata", MetadataCryptoService().encrypt(json{{"fileHash", keep.fileHash}}.dump(), keyB())}});
    putBundle(keep.fileHash, keep.fileHash, carrying(keep, "pw-keep")); // a change, so that a pass runs
    ASSERT_TRUE(a.settle());
    EXPECT_EQ(a.local(), one);
    EXPECT_EQ(cloudIds(), one);

    // Identifiers become part of storage keys and document paths, so one that contains path
    // characters is refused with an error.
    EXPECT_THROW(test::await(a.files()->deleteProof("../" + keep.fileHash)), InvalidIdentifierError);

    // the vault's explicit restore: the deletion is forgotten here and in the cloud
    test::await(a.files()->forgetDeletion(gone.fileHash));
    // Both places have to forget the deletion: an entry left in either could make a later pass
    // drop the proof again.
    EXPECT_FALSE(DeletedProofsStore(a.storage()).isDeleted(uid_, gone.fileHash));
    ASSERT_TRUE(test::waitUntil([&] {
        return !cloud()->get(CloudProofDeletions::collectionPath(uid_) + "/" + gone.fileHash).exists;
    }));
    // The deletion removed the cloud copy, so one has to be put back before there is something to
    // restore.
    putBundle(gone.fileHash, gone.fileHash, carrying(gone, "pw-gone"));
    ASSERT_TRUE(test::waitUntil([&] { return a.local() == both; }));
    ASSERT_TRUE(b.settle());
    EXPECT_EQ(b.local(), one) << "the device that learnt of the deletion keeps skipping it";
}

// A draft cleaned up after 48 hours is recorded as deleted: listed here
// first, then in the cloud (a refusal is retried by the next pass); no pass
// brings it back without its archive.
TEST_F(CloudSyncTest, ADraftCleanedUpAfter48HoursIsNotRestored) {
    const auto draft = proof("expired-draft"), offline = proof("expired-offline"), later = proof("later");
    Device a("a");
    a.signIn(uid_);
    a.add(draft, "pw-draft");
    a.files();
    // The draft must reach the cloud first, so that the clean-up has a copy to remove there.
    ASSERT_TRUE(test::waitUntil([&] { return cloudIds().count(draft.fileHash) != 0; }));
    ASSERT_TRUE(a.settle());

    EXPECT_EQ(a.cleanUpDrafts(), 1);
    EXPECT_TRUE(a.local().empty());
    // Another view of the same secure storage, so it sees what the device's own components write.
    DeletedProofsStore deleted(a.storage());
    EXPECT_TRUE(deleted.isDeleted(uid_, draft.fileHash));
    ASSERT_TRUE(test::waitUntil([&] { return !cloudIds().count(draft.fileHash); }));
    // The deletion stays in the cloud as a document of its own after the bundle has gone, which is
    // how other devices can learn of it.
    EXPECT_TRUE(cloud()->get(CloudProofDeletions::collectionPath(uid_) + "/" + draft.fileHash).exists);
    ASSERT_TRUE(a.settle());
    EXPECT_TRUE(a.local().empty());
    EXPECT_FALSE(a.password(draft.fileHash));

    // Offline: the clean-up still ends, and the next pass tells the cloud.
    putBundle(offline.fileHash, offline.fileHash, carrying(offline, "pw-offline")); // restored, as drafts were
    ASSERT_TRUE(test::waitUntil([&] { return a.local().count(offline.fileHash) != 0; }));
    ASSERT_TRUE(a.settle());
    // Set only after the restore has settled, so the refusal meets the clean-up's own request.
    test::refuseCommits();
    EXPECT_EQ(a.cleanUpDrafts(), 1);
    EXPECT_TRUE(a.local().empty());
    // unsentFor holds deletions that are listed on this device but that the cloud has not
    // accepted. The proof stays in it until a later pass gets through.
    EXPECT_TRUE(test::waitUntil([&] { return deleted.unsentFor(uid_) == std::set<std::string>{offline.fileHash}; }));
    ASSERT_TRUE(a.settle());
    EXPECT_TRUE(a.local().empty()) << "not restored while the cloud still holds it";
    // From here on the cloud accepts commits again, so the pending deletion can go out.
    sessionStandin().clearScripts();
    putBundle(later.fileHash, later.fileHash, carrying(later, "pw")); // any change: the next pass
    ASSERT_TRUE(test::waitUntil([&] { return !cloudIds().count(offline.fileHash); }));
    EXPECT_TRUE(test::waitUntil([&] { return deleted.unsentFor(uid_).empty(); }));
    ASSERT_TRUE(a.settle());
    // The new record is just as old as the cleaned-up ones but stays, because the clean-up is not
    // run again after its restore.
    EXPECT_EQ(a.local(), std::set<std::string>{later.fileHash});
}

TEST_F(CloudSyncTest, ADeletionTheCloudRefusedIsSentAtTheNextPass) {
    const auto p = proof("offline-delete"), q = proof("later");
    putBundle(p.fileHash, p.fileHash, carrying(p, "pw"));
    Device a("a");
    a.signIn(uid_);
    a.files();
    ASSERT_TRUE(test::waitUntil([&] { return a.local().count(p.fileHash); }));
    ASSERT_TRUE(a.settle());

    // Clears the log so that the refused commit looked for below can only come from this deletion.
    sessionStandin().clearRequests();
    test::refuseCommits();
    // Completes without an error although the cloud refuses: the local deletion does not depend on
    // the answer.
    test::await(a.files()->deleteProof(p.fileHash));
    DeletedProofsStore deleted(a.storage());
    // Waits until the refusal is in the log. Without this, the document's presence in the cloud
    // could simply mean that the request had not been sent yet.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& r : sessionStandin().requests()) {
            if (r.value("path", "").ends_with(":commit") && r["status"] == 403) return true;
        }
        return false;
    }));
    ASSERT_TRUE(a.settle());
    EXPECT_TRUE(cloudIds().count(p.fileHash)) << "the cloud refused";
    EXPECT_EQ(deleted.unsentFor(uid_), std::set<std::string>{p.fileHash});
    // The device holds a deletion the cloud does not know of, and its local list wins over the
    // copy that is still there.
    EXPECT_TRUE(a.local().empty()) << "not restored meanwhile";

    putBundle(q.fileHash, q.fileHash, carrying(q, "pw")); // any change: the next pass
    ASSERT_TRUE(test::waitUntil([&] { return !cloudIds().count(p.fileHash); }));
    EXPECT_TRUE(cloud()->get(CloudProofDeletions::collectionPath(uid_) + "/" + p.fileHash).exists);
    EXPECT_TRUE(test::waitUntil([&] { return deleted.unsentFor(uid_).empty(); }));
    // The new proof's restore may land after the deletion went out.
    EXPECT_TRUE(test::waitUntil([&] { return a.local() == std::set<std::string>{q.fileHash}; }));
    EXPECT_EQ(a.local(), std::set<std::string>{q.fileHash});
}

TEST_F(CloudSyncTest, AUserWithoutAPhraseReadsNothingAndAChangeOfUserStartsAgain) {
    Device a("a");
    const auto p = proof("first-user");
    putBundle(p.fileHash, p.fileHash, carrying(p, "pw"));
    // Cleared after the test's own upload, whose path would otherwise be counted as a read by the
    // device.
    sessionStandin().clearRequests();
    a.signIn(uid_, std::nullopt);
    const auto none = a.files();
    // 150 ms is more than three poll intervals of 40 ms, enough for a listener started by mistake
    // to show itself in the log.
    QThread::msleep(150);
    QCoreApplication::processEvents();
    EXPECT_FALSE(none->isListening());
    EXPECT_FALSE(none->state().metadataKey);
    for (const auto& r : sessionStandin().requests()) {
        EXPECT_EQ(r.value("path", "").find("/documents/users/"), std::string::npos) << r.dump();
    }

    // The same user signs in again, now with a phrase, and the newly read notifier starts to
    // listen.
    a.signIn(uid_);
    const auto first = a.files();
    ASSERT_TRUE(test::waitUntil([&] { return first->state().decryptedBundles.contains(p.fileHash); }));

    const std::string other = test::testUid("other");
    a.signIn(other, kPhraseB);
    // Checked without a wait: by the time signIn returns, the old notifier must have stopped and
    // dropped its state, even while a test still holds a reference to it.
    EXPECT_FALSE(first->isListening());
    EXPECT_TRUE(first->state().decryptedBundles.empty()) << "the previous user's cloud is cleared";
    const auto second = a.files();
    // A change of user gives a new notifier, so results that arrive late for the first user have
    // no way into the second user's state.
    ASSERT_NE(second, first);
    ASSERT_TRUE(a.settle());
    EXPECT_TRUE(second->state().decryptedBundles.empty());
    EXPECT_EQ(second->state().metadataKey->bytes(), keyB().bytes());
    EXPECT_TRUE(a.local().empty()) << "nothing of the first user lands in the second user's list";
}

// Signed in through the session's controller, as the application runs.
TEST(CloudSyncSession, SignOutCancelsTheListeners) {
    test::TempDir dir;
    InMemorySecretStore keys, credentials;
    auto auth = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), keys,
                                                             std::make_shared<net::CurlHttpClient>());
    auto box = EncryptedBox::open(dir.path(), "session", secureRandomBytes(32));
    auto overrides = sessionProviderOverrides(auth, credentials, nullptr);
    overrides.push_back(overrideWithValue(secureBoxProvider, box));
    // The auth object itself acts as the Firestore user, so signing out through the controller
    // also takes effect on the requests.
    overrides.push_back(overrideWithValue(firestoreUserProvider, std::shared_ptr<CurrentUser>(auth)));
    overrides.push_back(overrideWithValue(firestoreEndpointProvider,
                                          std::make_shared<FirestoreEndpoint>(test::standinFirestoreEndpoint())));
    overrides.push_back(overrideWithValue(cloudSyncSettingsProvider, fastSettings()));
    {
        // Lives in an inner block so that it is destroyed before the thread pool is drained and
        // the box is waited for.
        ProviderContainer container(std::move(overrides));
        const auto user = test::await(QtConcurrent::run(
            [auth] { return auth->createUserWithEmailAndPassword(test::uniqueEmail("sync"), "pw123456"); }));
        container.read(authControllerProvider)->updateUser(UserModel{user.uid});
        // The phrase is stored under the new uid before the identity state is invalidated; without
        // it the notifier would not listen at all.
        test::await(container.read(secureStorageServiceProvider)
                        ->saveSecureData(SovereignIdentityService::storageKeyFor(user.uid), kPhraseA));
        container.invalidate(sovereignIdentityStateProvider);
        const auto files = container.read(fileManagementProvider);
        // At least one complete pass must have run, so the sign-out interrupts a listener that
        // really works.
        ASSERT_TRUE(test::waitUntil([&] { return files->isListening() && files->finishedPasses() > 0; }));

        test::await(container.read(authControllerProvider)->signOut());
        ASSERT_TRUE(test::waitUntil([&] { return !files->isListening(); }));
        EXPECT_FALSE(files->state().metadataKey);
        // Reading the provider again after the sign-out must not start a new listener or bring the
        // key back.
        const auto now = container.read(fileManagementProvider);
        EXPECT_FALSE(now->isListening());
        EXPECT_FALSE(now->state().metadataKey);

        // Requests already under way at sign-out may still finish, so they are let through before
        // the count is taken.
        QThreadPool::globalInstance()->waitForDone();
        QThread::msleep(100);
        const std::string mine = "/documents/users/" + user.uid + "/";
        // Counts just the requests for this user's documents, adding one for each path that
        // contains them.
        auto count = [&] {
            int n = 0;
            for (const auto& r : sessionStandin().requests()) n += r.value("path", "").find(mine) != std::string::npos;
            return n;
        };
        const int before = count();
        // At 40 ms per poll a listener that was still running would have sent about seven requests
        // in this time.
        QThread::msleep(300);
        QCoreApplication::processEvents();
        EXPECT_EQ(count(), before) << "no poll after the sign-out";
    }
    QThreadPool::globalInstance()->waitForDone();
    box->waitForIdle();
}

} // namespace
} // namespace tw
