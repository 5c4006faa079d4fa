#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/storage/StorageProviders.h"
#include "features/security/data/cloud/CloudBackupProviders.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/cloud/EncryptedBundleMetadata.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/cloud/ProofBackupService.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace tw {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using test::SharedStandin;

const std::string kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string kOtherPhrase = "letter advice cage absurd amount doctor acoustic avoid letter advice cage above";
// 64 hex digits, the length of a SHA-256 digest in hex, so it passes the file hash check that
// turns away "../../other".
const std::string kHash(64, 'a');

// Every record shares one hash and so one document path; the title tells one write from another.
// The timestamp is fixed, so two records with the same title give equal maps and can be compared
// whole.
NotarisationModel record(const std::string& title) {
    NotarisationModel m;
    m.id = m.fileHash = kHash;
    m.title = title;
    m.description = "desc of " + title;
    m.timestamp = 1700000000000;
    m.directoryId = "local-folder";
    return m;
}

// Reports a signed-in uid but throws when asked for a token, so a backup gets past the question of
// who is signed in and fails at the token step.
class ThrowingTokenUser : public CurrentUser {
public:
    std::optional<std::string> uid() const override { return "alice"; }
    std::string idToken(bool) override { throw std::runtime_error("token refresh failed"); }
};

// The static clientFor uses standin_, so the server is not a member of one test object: recorded
// requests, scripts and documents can outlive a test. That is why the fixture gives each test its
// own uid and why tests clear requests and scripts themselves.
class ProofBackupTest : public SharedStandin<> {
protected:
    void SetUp() override {
        // The order here matters: storage_ writes through box_, and the token, the cloud client
        // and the document path all depend on uid_ being set.
        box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x42));
        storage_ = std::make_shared<SecureStorageService>(box_);
        // each test has a user of its own, so documents never carry over
        uid_ = std::string("u-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        user_ = std::make_shared<FixedCurrentUser>(uid_, standin_->issueIdToken(uid_));
        cloud_ = clientFor(user_);
        path_ = ProofBackupService::documentPath(uid_, kHash);
        // Derived from kPhrase whatever phrase a test stores, so opened() succeeds only on
        // documents sealed under kPhrase.
        key_ = MetadataCryptoService::deriveKeyNow(kPhrase);
    }
    void TearDown() override {
        // Backups started in the background run on the global pool and may still use storage_, so
        // they finish first; then the box settles its pending work, and only then is it closed.
        QThreadPool::globalInstance()->waitForDone();
        box_->waitForIdle();
        box_->close();
    }

    static std::shared_ptr<RestFirestoreClient> clientFor(std::shared_ptr<CurrentUser> user) {
        FirestoreEndpoint endpoint;
        endpoint.baseUrl = standin_->baseUrl();
        endpoint.projectId = "tarnwick-standin";
        endpoint.timeout = std::chrono::seconds(20);
        return std::make_shared<RestFirestoreClient>(std::make_shared<net::CurlHttpClient>(), std::move(user), endpoint);
    }

    // Waits for the write, so the value is in storage before a backup looks for it.
    void put(const std::string& key, const std::string& value) { test::await(storage_->saveSecureData(key, value)); }
    void storePhrase(const std::string& phrase) { put(SovereignIdentityService::storageKeyFor(uid_), phrase); }

    // A user passed here replaces only the one the service asks about the session; cloud_ still
    // sends its requests as user_. Null stands for user_.
    ProofBackupService service(std::shared_ptr<CurrentUser> user = nullptr) {
        return ProofBackupService(cloud_, user ? user : user_, storage_);
    }

    // Writes an existing cloud document as another device would.
    void seed(const DecryptedBundleMetadata& metadata, const std::string& phrase, FirestoreFields extra = {}) {
        // The phrase is a parameter, so a document can be sealed under a key other than key_. The
        // map is dumped and parsed again to hand fieldsFromPlainJson a plain json value. As extra
        // is a copy, the caller's map stays intact for later comparison.
        MetadataCryptoService crypto;
        const auto doc =
            EncryptedBundleMetadata::createEncrypted(MetadataCryptoService::deriveKeyNow(phrase), kHash, crypto, metadata);
        FirestoreFields fields = fieldsFromPlainJson(json::parse(doc.toMap().dump()));
        fields.merge(extra);
        cloud_->set(path_, fields);
    }

    // Always decrypts with key_, so a result also proves which phrase sealed the document.
    // EXPECT_TRUE records a missing document but does not stop here; decryption is still tried.
    DecryptedBundleMetadata opened() {
        const auto doc = cloud_->get(path_);
        EXPECT_TRUE(doc.exists);
        return EncryptedBundleMetadata::fromMap(toPlainJson(doc.fields)).decrypt(MetadataCryptoService(), key_);
    }

    // Returns the raw JSON text instead of parsed metadata, which lets a test see whether a key
    // was written at all.
    std::string decryptedText() {
        const auto doc = cloud_->get(path_);
        return MetadataCryptoService().decrypt(doc.fields.at("encryptedMetadata").asString(), key_);
    }

    std::size_t databaseRequests() {
        std::size_t n = 0;
        for (const auto& r : standin_->requests()) {
            if (r.value("path", "").starts_with("/v1/projects/")) ++n;
        }
        return n;
    }

    test::TempDir dir_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::string uid_;
    std::shared_ptr<FixedCurrentUser> user_;
    std::shared_ptr<RestFirestoreClient> cloud_;
    std::string path_;
    SecretBytes key_;
};

// Each case breaks one precondition and keeps the others intact, so the refusal has a single
// cause. In the token case, for example, the phrase lies under alice's key because the throwing
// user reports "alice"; otherwise a missing phrase could explain the result.
TEST_F(ProofBackupTest, SkipsWithoutAUsableSessionOrPhraseAndTouchesNoDocument) {
    struct Case {
        const char* name;
        std::shared_ptr<CurrentUser> user;
        std::optional<std::pair<std::string, std::string>> stored;
        std::string fileHash;
    };
    const Case cases[] = {
        {"signed out", std::make_shared<FixedCurrentUser>(), std::pair{SovereignIdentityService::storageKeyFor(uid_), kPhrase}, kHash},
        {"no phrase", nullptr, std::nullopt, kHash},
        {"empty phrase", nullptr, std::pair{SovereignIdentityService::storageKeyFor(uid_), std::string()}, kHash},
        {"phrase only under the device-wide key", nullptr, std::pair{std::string("user_mnemonic"), kPhrase}, kHash},
        {"token pre-check fails", std::make_shared<ThrowingTokenUser>(), std::pair{SovereignIdentityService::storageKeyFor("alice"), kPhrase}, kHash},
        {"malformed file hash", nullptr, std::pair{SovereignIdentityService::storageKeyFor(uid_), kPhrase}, "../../other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) put(c.stored->first, c.stored->second);
        // Drops what earlier cases recorded, so the count below belongs to this backup alone.
        standin_->clearRequests();
        auto r = record("T");
        r.fileHash = c.fileHash;
        auto backup = service(c.user);
        // The outcome is false and not an exception, even for the user whose idToken throws.
        EXPECT_FALSE(test::await(backup.backup(r, "pw")));
        EXPECT_EQ(databaseRequests(), 0u);
        // Both keys are removed whether or not this case stored them, so a phrase cannot leak into
        // the next one. The entry for "alice" stays, but the last case runs for uid_ and does not
        // look there.
        test::await(storage_->deleteSecureData(SovereignIdentityService::storageKeyFor(uid_)));
        test::await(storage_->deleteSecureData("user_mnemonic"));
    }
    // This read is a database request itself, so it has to come after the last count.
    EXPECT_FALSE(cloud_->get(path_).exists);
}

// backupFor names the user the work belongs to and gives false when the session user is another.
// The same service object then succeeds for uid_, which shows that the uid alone decided and that
// a refusal leaves nothing behind that blocks later work.
TEST_F(ProofBackupTest, WorkForOneUserIsSkippedOnceAnotherIsSignedIn) {
    storePhrase(kPhrase);
    auto backup = service();
    EXPECT_FALSE(test::await(backup.backupFor("someone-else", record("T"), "pw")));
    EXPECT_FALSE(cloud_->get(path_).exists);
    EXPECT_TRUE(test::await(backup.backupFor(uid_, record("T"), "pw")));
    EXPECT_TRUE(cloud_->get(path_).exists);
}

// A caller may hand in a key derived earlier. It replaces the derivation, not the checks: the
// stored phrase and the matching uid are still required.
TEST_F(ProofBackupTest, BackupWithThePassKeyWritesWhatADerivingBackupWrites) {
    auto backup = service();
    // Without a stored phrase the pass's key alone does not make a backup run.
    EXPECT_FALSE(test::await(backup.backupFor(uid_, record("T"), "pw", key_)));
    EXPECT_FALSE(cloud_->get(path_).exists);

    storePhrase(kPhrase);
    EXPECT_TRUE(test::await(backup.backupFor(uid_, record("Bail"), "secret", key_)));
    const auto metadata = opened(); // opens with the key derived from the phrase
    EXPECT_EQ(metadata.title, "Bail");
    EXPECT_EQ(metadata.filePassword, "secret");
    // ASSERT, not EXPECT, because the next check dereferences the optional.
    ASSERT_TRUE(metadata.notarisationMap);
    EXPECT_EQ(*metadata.notarisationMap, record("Bail").toMap());
    // Another user's work is still skipped.
    EXPECT_FALSE(test::await(backup.backupFor("someone-else", record("T"), "pw", key_)));
}

TEST_F(ProofBackupTest, FirstBackupWritesTheEncryptedDocument) {
    storePhrase("  " + kPhrase + "\n"); // stored text as typed: trimmed by the key derivation
    auto backup = service();
    EXPECT_TRUE(test::await(backup.backup(record("Bail"), "secret")));

    const auto doc = cloud_->get(path_);
    ASSERT_TRUE(doc.exists);
    // The two fields checked below plus encryptedMetadata make three. A title or password written
    // in plain text beside the sealed blob would raise the count and fail here.
    EXPECT_EQ(doc.fields.size(), 3u);
    EXPECT_EQ(doc.fields.at("bundleId"), FirestoreValue(kHash));
    EXPECT_EQ(doc.fields.at("updatedAt").type(), FirestoreValue::Type::Integer);

    const auto metadata = opened();
    EXPECT_EQ(metadata.title, "Bail");
    EXPECT_EQ(metadata.description, "desc of Bail");
    EXPECT_TRUE(metadata.tags.empty());
    EXPECT_FALSE(metadata.directoryId); // the local folder stays inside the record only
    EXPECT_EQ(metadata.filePassword, "secret");
    ASSERT_TRUE(metadata.notarisationMap);
    EXPECT_EQ(*metadata.notarisationMap, record("Bail").toMap());
    EXPECT_EQ((*metadata.notarisationMap)["directoryId"], "local-folder");
}

// Shows the merge rule: title and password come from the new backup, while tags, folder and the
// PDF fields come from the existing document. The seeded folder differs from the record's
// "local-folder", so the check can tell which of the two was kept.
TEST_F(ProofBackupTest, KeepsTagsFolderAndPdfBackupFieldsOfTheExistingDocument) {
    storePhrase(kPhrase);
    DecryptedBundleMetadata before;
    before.title = "old title";
    before.tags = {"impôts", "2024"};
    before.directoryId = "cloud-folder";
    before.filePassword = "old";
    // These fields sit beside the sealed metadata, not in it. A backup that replaced the whole
    // document with its own three fields would lose them.
    const FirestoreFields pdf = {{"encryptedPdfBackup", "PDF-BLOB"}, {"pdfBackupUpdatedAt", std::int64_t{1234}}};
    seed(before, kPhrase, pdf);

    auto backup = service();
    EXPECT_TRUE(test::await(backup.backup(record("new title"), "new")));
    const auto doc = cloud_->get(path_);
    EXPECT_EQ(doc.fields.at("encryptedPdfBackup"), pdf.at("encryptedPdfBackup"));
    EXPECT_EQ(doc.fields.at("pdfBackupUpdatedAt"), pdf.at("pdfBackupUpdatedAt"));
    const auto after = opened();
    EXPECT_EQ(after.title, "new title");
    EXPECT_EQ(after.tags, before.tags);
    EXPECT_EQ(after.directoryId, "cloud-folder");
    EXPECT_EQ(after.filePassword, "new");
}

// The order of preference when no password is given: the per-user key, then the bare key, then the
// password in the cloud document, then none. In the first case "mine" therefore wins over both
// "device" and "cloud".
TEST_F(ProofBackupTest, WithoutAPasswordTheStoredOrExistingOneIsKept) {
    storePhrase(kPhrase);
    const std::string perUser = "proof_password_" + kHash + "_" + uid_;
    const std::string bare = "proof_password_" + kHash;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        std::optional<std::string> inCloud; // the existing document's password, when a document exists
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"per-user key wins", {{perUser, "mine"}, {bare, "device"}}, "cloud", "mine"},
        {"bare key as fallback", {{bare, "device"}}, "cloud", "device"},
        {"the cloud document's password stays", {}, "cloud", "cloud"},
        {"nothing anywhere", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the document of the one before; in the first round there is
        // nothing to remove, and that must be accepted.
        cloud_->remove(path_);
        if (c.inCloud) {
            DecryptedBundleMetadata existing;
            existing.filePassword = c.inCloud;
            seed(existing, kPhrase);
        }
        for (const auto& [k, v] : c.stored) put(k, v);
        auto backup = service();
        EXPECT_TRUE(test::await(backup.backup(record("T"), std::nullopt)));
        EXPECT_EQ(opened().filePassword, c.expected);
        // An absent password is left out of the sealed JSON altogether, not written as a null.
        if (!c.expected) {
            EXPECT_EQ(decryptedText().find("filePassword"), std::string::npos);
        }
        // Without this, "mine" from the first case would also win in the second.
        test::await(storage_->deleteSecureData(perUser));
        test::await(storage_->deleteSecureData(bare));
    }
}

// An empty password is a value, not a missing one: given as an argument it beats "mine", and
// stored for the user it beats "device" and the cloud's "cloud".
TEST_F(ProofBackupTest, AnEmptyPasswordIsBackedUpAsThePassword) {
    storePhrase(kPhrase);
    const std::string perUser = "proof_password_" + kHash + "_" + uid_;
    const std::string bare = "proof_password_" + kHash;
    DecryptedBundleMetadata existing;
    existing.filePassword = "cloud";
    struct Case {
        const char* name;
        std::optional<std::string> given;
        std::vector<std::pair<std::string, std::string>> stored;
    };
    const Case cases[] = {
        {"given empty", std::string(), {{perUser, "mine"}, {bare, "device"}}},
        {"stored empty for the user", std::nullopt, {{perUser, ""}, {bare, "device"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts "cloud" back as the password in each round, so the empty one written by the first
        // case cannot make the second pass.
        seed(existing, kPhrase);
        for (const auto& [k, v] : c.stored) put(k, v);
        auto backup = service();
        EXPECT_TRUE(test::await(backup.backup(record("T"), c.given)));
        EXPECT_EQ(opened().filePassword, std::optional<std::string>(""));
        test::await(storage_->deleteSecureData(perUser));
        test::await(storage_->deleteSecureData(bare));
    }
}

// When the existing document cannot be read, the backup gives false and leaves it alone, since
// overwriting would destroy data that another phrase may still open.
TEST_F(ProofBackupTest, NeverOverwritesADocumentThePhraseCannotOpen) {
    storePhrase(kPhrase);
    MetadataCryptoService crypto;
    struct Case {
        const char* name;
        FirestoreFields fields;
    };
    DecryptedBundleMetadata foreign;
    foreign.title = "someone else";
    const auto foreignDoc = EncryptedBundleMetadata::createEncrypted(MetadataCryptoService::deriveKeyNow(kOtherPhrase),
                                                                     kHash, crypto, foreign);
    // The cases fail at different stages: the wrong key, a blob that is no ciphertext, a blob that
    // opens with the right key but holds no JSON, and a field whose type is wrong before any
    // decryption.
    const Case cases[] = {
        {"another phrase", {{"bundleId", kHash}, {"encryptedMetadata", foreignDoc.encryptedMetadata},
                            {"updatedAt", foreignDoc.updatedAt}, {"encryptedPdfBackup", "P"}}},
        {"damaged blob", {{"bundleId", kHash}, {"encryptedMetadata", "%%%"}, {"updatedAt", 1}}},
        {"blob of text that is not JSON", {{"bundleId", kHash}, {"encryptedMetadata", crypto.encrypt("nope", key_)}}},
        {"field of the wrong type", {{"bundleId", kHash}, {"updatedAt", "yesterday"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_->set(path_, c.fields);
        const auto before = cloud_->get(path_);
        auto backup = service();
        EXPECT_FALSE(test::await(backup.backup(record("T"), "pw")));
        const auto after = cloud_->get(path_);
        EXPECT_EQ(after.fields, before.fields);
        // Equal fields alone would miss a rewrite with the same content; the update time would
        // show it.
        EXPECT_EQ(after.updateTime, before.updateTime);
    }
}

// A document without sealed metadata is not treated as an unreadable one: the backup goes ahead
// and takes tags and folder as absent.
TEST_F(ProofBackupTest, AnExistingDocumentWithoutMetadataReadsAsUntitled) {
    storePhrase(kPhrase);
    cloud_->set(path_, {{"bundleId", kHash}, {"encryptedMetadata", ""}, {"updatedAt", 1}});
    auto backup = service();
    EXPECT_TRUE(test::await(backup.backup(record("T"), std::nullopt)));
    const auto after = opened();
    EXPECT_EQ(after.title, "T");
    EXPECT_TRUE(after.tags.empty());
    EXPECT_FALSE(after.directoryId);
}

TEST_F(ProofBackupTest, CloudFailuresGiveFalseAndFireAndForgetStillWrites) {
    storePhrase(kPhrase);
    // Fails a single POST to the database with 503, which is enough for backupNow to return false
    // and leave no document.
    standin_->script({{"method", "POST"}, {"pathPrefix", "/v1/projects/"}, {"times", 1}, {"status", 503},
                      {"body", {{"error", {{"code", 503}, {"message", "down"}, {"status", "UNAVAILABLE"}}}}}});
    auto backup = service();
    EXPECT_FALSE(backup.backupNow(record("T"), "pw"));
    EXPECT_FALSE(cloud_->get(path_).exists);
    standin_->clearScripts();

    {
        auto shortLived = service();
        shortLived.startBackup(record("started"), "pw");
    } // the service may go away while its backup runs
    // startBackup gives nothing to wait on, so the test waits for the pool that runs it before
    // reading the document.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(opened().title, "started");
}

TEST_F(ProofBackupTest, ProvidersWireTheBackupToTheSessionUserAndTheConfiguredDatabase) {
    storePhrase(kPhrase);
    auto endpoint = std::make_shared<FirestoreEndpoint>();
    // The same address and project as in clientFor, so opened(), which reads through cloud_, sees
    // what the wired service wrote.
    endpoint->baseUrl = standin_->baseUrl();
    endpoint->projectId = "tarnwick-standin";
    // The user's type is spelled out because user_ points to the derived FixedCurrentUser while
    // the provider holds the base type.
    ProviderContainer container({overrideWithValue(secureBoxProvider, box_),
                                 overrideWithValue<std::shared_ptr<CurrentUser>>(firestoreUserProvider, user_),
                                 overrideWithValue(firestoreEndpointProvider, endpoint)});
    auto backup = container.read(proofBackupServiceProvider);
    EXPECT_TRUE(test::await(backup->backup(record("wired"), std::nullopt)));
    EXPECT_EQ(opened().title, "wired");

    // without a project the database calls fail, and the backup says so without throwing
    ProviderContainer unconfigured({overrideWithValue(secureBoxProvider, box_),
                                    overrideWithValue<std::shared_ptr<CurrentUser>>(firestoreUserProvider, user_),
                                    overrideWithValue(firestoreEndpointProvider, std::make_shared<FirestoreEndpoint>())});
    EXPECT_FALSE(test::await(unconfigured.read(proofBackupServiceProvider)->backup(record("x"), std::nullopt)));
}

} // namespace
} // namespace tw
