#include "NotariseSupport.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/StorageProviders.h"
#include "core/i18n/Translator.h"
#include "core/net/BackendRequest.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/file_management/data/StrictJson.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/data/pqc/PqcService.h"
#include "support/HostileServer.h"
#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QThread>

#include <fstream>
#include <map>

namespace tw {
namespace {

using test::await;

// The well-known BIP39 test phrase. The signing key is derived from it alone, so the first test
// can derive it a second time and expect the public key of the record.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The repository's clock is pinned to this value, so timestamps in records and metadata can be
// compared exactly instead of within a range.
constexpr std::int64_t kNow = 1750000000123;
constexpr const char* kUid = "alice";
const std::string kValidTxid(43, 'T');

// One call of the repository's backup hook. The password is optional because the hook's own
// signature has it so, and the tests check that it comes along with the record.
struct BackupCall {
    NotarisationModel record;
    std::optional<std::string> password;
};

// Runs f and hands back the NotarisationError it throws, so that a test can go on to look at its
// key, arguments and cause. Any other outcome is recorded as a failure but does not end the test:
// the placeholder error returned then has the key "other" or "none", and the caller's comparison
// of keys fails as well.
template <typename F>
NotarisationError expectNotarisationError(F&& f) {
    try {
        // Handlers are tried in order, so the specific type has to stand before std::exception.
        f();
    } catch (const NotarisationError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other failure: " << e.what();
        return NotarisationError("other");
    }
    ADD_FAILURE() << "no failure";
    return NotarisationError("none");
}

// Looks an argument up by name in the error's list of pairs. A missing one gives the marker
// "<absent>", so a comparison fails with a readable text rather than with an empty string that
// might be a real value.
std::string argOf(const NotarisationError& e, const std::string& name) {
    for (const auto& [key, value] : e.args()) {
        if (key == name) return value;
    }
    return "<absent>";
}

class NotariseTest : public test::SharedStandin<> {
protected:
    void SetUp() override {
        // Scripts and logged requests of an earlier test would otherwise answer or be counted in
        // this one.
        standin_->clearScripts();
        standin_->clearRequests();
        // With no pending polls the authority has the time-stamp ready at once, so an anchoring
        // reply already carries it. Tests that need a delay raise the number themselves, and this
        // line undoes that for the next test.
        standin_->control("PUT", "/__standin/timestamps", {{"pendingPolls", 0}});
        // The token has to exist before signIn(), which copies it into the user object.
        token_ = standin_->issueIdToken(kUid);
        box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x42));
        storage_ = std::make_shared<SecureStorageService>(box_);
        docs_ = dir_ / "docs";
        std::filesystem::create_directories(docs_);
        // The user and docs_ must be in place before makeRepository(), which copies both into the
        // repository.
        signIn();
        repository_ = makeRepository();
    }

    void TearDown() override {
        // Lets go of any request that a script still holds, so that a test which ended early does
        // not leave the server or a client waiting.
        standin_->release();
        // The backup hook captures this fixture and uses backupMutex_ and backups_. Those are
        // declared after repository_ and so would be destroyed before it; resetting the repository
        // here ends its use of them first.
        repository_.reset();
        // Closing comes after the box has finished its outstanding writes.
        box_->waitForIdle();
        box_->close();
    }

    // Both functions put a new object in user_ and leave the old one untouched. A repository or
    // store built earlier keeps the user it was given, so a switch takes effect only for those
    // built afterwards.
    void signIn() { user_ = std::make_shared<FixedCurrentUser>(kUid, token_); }
    void signOut() { user_ = std::make_shared<FixedCurrentUser>(); }

    // Builds a new store over the shared storage, so a read through it shows what was saved and
    // not what another store object holds. The lambda captures a copy of the pointer, not the
    // fixture: the store stays with the user of this moment even if signIn() or signOut() runs
    // later.
    std::shared_ptr<LocalNotarisationStore> makeStore() {
        auto user = user_;
        return std::make_shared<LocalNotarisationStore>(storage_, [user] { return user->uid(); });
    }

    std::unique_ptr<NotarisationRepository> makeRepository(NotarisationRepository::Options options = {},
                                                           std::shared_ptr<LocalNotarisationStore> store = nullptr,
                                                           std::string base = {}) {
        NotarisationRepository::Collaborators c;
        c.http = http_;
        if (base.empty()) base = standin_->baseUrl();
        // The base address is captured by value because the request builder, and with it this
        // lambda, lives on after the function returns.
        c.requests = std::make_shared<net::BackendRequestBuilder>([base] { return base; },
                                                                  [] { return std::optional<std::string>(); });
        c.user = user_;
        c.storage = storage_;
        c.pqc = std::make_shared<PqcService>();
        c.archive = std::make_shared<ArchiveCryptoService>();
        c.records = store ? store : makeStore();
        c.documentsDir = docs_;
        c.startBackup = [this](const NotarisationModel& record, std::optional<std::string> password) {
            // The lock lets the hook run on a worker thread while the test reads through
            // backups().
            std::lock_guard lock(backupMutex_);
            backups_.push_back({record, std::move(password)});
        };
        // A test that brings its own clock keeps it; the others get the fixed time.
        if (!options.nowMs) options.nowMs = [] { return kNow; };
        // Exactly 30000 ms is taken to mean that the test left the default alone, and becomes 20
        // s. Shorter values such as 300 ms pass through unchanged, while an explicit 30 s cannot
        // be told from the default and is shortened too.
        if (options.stallTimeout == std::chrono::milliseconds(30000)) options.stallTimeout = std::chrono::seconds(20);
        return std::make_unique<NotarisationRepository>(std::move(c), std::move(options));
    }

    // Takes a relative path with folders, so that two picked files can share a name and differ
    // only in their folder.
    std::filesystem::path makeFile(const std::string& relative, const Bytes& content) {
        const auto path = dir_ / "picked" / relative;
        std::filesystem::create_directories(path.parent_path());
        test::writeFile(path, content);
        return path;
    }

    // A valid request that tests alter in one respect. The password has spaces at both ends and a
    // non-ASCII letter, so trimming or re-encoding it anywhere would show up as a failed
    // decryption or comparison.
    NotariseRequest request(std::vector<std::filesystem::path> files, AnchoringType type = AnchoringType::proofOnly) {
        NotariseRequest r;
        r.title = "Contrat de bail";
        r.description = "Signé le 3 mars";
        r.fileName = "archive_1750000000123.zip";
        r.files = std::move(files);
        r.filePassword = " Pass wörd ";
        r.anchoringType = type;
        r.recoveryPhrase = kPhrase;
        return r;
    }

    NotariseRequest oneFileRequest() { return request({makeFile("one/a.txt", Bytes{'h', 'i'})}); }

    // Reads the list of whoever is the current user now. After signOut() this is the signed-out
    // list, so a test that wants alice's records must sign in again first.
    std::vector<NotarisationModel> records() { return makeStore()->getLocalNotarisations(); }

    // Returns a copy made under the lock, so the caller can walk through it while further backups
    // arrive.
    std::vector<BackupCall> backups() {
        std::lock_guard lock(backupMutex_);
        return backups_;
    }

    // Paths of the logged requests that start with the prefix, in the order of the log, so a test
    // can check both which questions were asked and in what order.
    std::vector<std::string> loggedPaths(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& entry : standin_->requests()) {
            const std::string path = entry["path"];
            if (path.starts_with(prefix)) out.push_back(path);
        }
        return out;
    }

    // The directory iterator promises no order, so callers compare the whole list only when they
    // expect a single file, and otherwise look at the count or at each name.
    std::vector<std::filesystem::path> cacheFiles() {
        std::vector<std::filesystem::path> out;
        for (const auto& entry : std::filesystem::directory_iterator(docs_)) out.push_back(entry.path());
        return out;
    }

    static std::string get(const std::string& path, const std::string& bearer = {}) {
        httplib::Client client("127.0.0.1", standin_->port());
        httplib::Headers headers;
        if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
        auto result = client.Get(path.c_str(), headers);
        // A failed connection gives a text that starts with no status, so the callers' check of
        // the prefix fails and prints it.
        if (!result) return "<no answer>";
        return std::to_string(result->status) + " " + result->body;
    }

    test::TempDir dir_;
    std::string token_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::shared_ptr<FixedCurrentUser> user_;
    std::shared_ptr<test::RecordingHttpClient> http_ = std::make_shared<test::RecordingHttpClient>();
    // Copied into a repository when it is built; changing it later does not move the cache of one
    // that already exists.
    std::filesystem::path docs_;
    std::unique_ptr<NotarisationRepository> repository_;
    std::mutex backupMutex_;
    std::vector<BackupCall> backups_;
};

// Relies on ordered_json keeping the order of insertion. The plain json type sorts its keys, and
// the order in which the code wrote them could not be seen.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST_F(NotariseTest, TwoFilesBecomeAnAnchoredSignedTimestampedProof) {
    const Bytes report = {'r', 'e', 'p', 'o', 'r', 't'};
    // Random bytes do not compress, so the archive really has to carry about 300 KiB.
    const Bytes photo = secureRandomBytes(300 * 1024);
    NotariseRequest r = request({makeFile("docs/report.txt", report), makeFile("camera/photo.bin", photo)});
    // One extra key is new and one collides with a built-in key. The checks below expect the new
    // one at the end and the colliding one to change the value in its original place.
    r.extraMetadata = {{"source", "desktop"}, {"title", "Titre remplacé"}};
    const NotarisationModel record = await(repository_->notarise(r));

    // The record.
    EXPECT_EQ(record.status, NotarisationStatus::anchored);
    ASSERT_TRUE(record.txid);
    EXPECT_TRUE(isValidTxid(*record.txid)) << *record.txid;
    // The record has no separate identity: its id is the hash of the encrypted archive.
    EXPECT_EQ(record.id, record.fileHash);
    EXPECT_EQ(record.title, "Contrat de bail");
    EXPECT_EQ(record.fileName, r.fileName);
    EXPECT_EQ(record.timestamp, kNow);
    EXPECT_EQ(record.pqcAlgorithm, "ML-DSA-87");
    EXPECT_EQ(record.timestampStatus, "ok");
    EXPECT_EQ(record.assuranceLevel, "N1");
    EXPECT_EQ(record.hardwareSecurityLevel, "none");
    EXPECT_FALSE(record.directoryId);
    EXPECT_FALSE(record.hardwareSealPublicJson);

    // The cache file is the encrypted archive, and the hash and signature are over it.
    const Bytes cached = test::readFile(repository_->cacheFileFor(record.fileHash));
    EXPECT_EQ(static_cast<std::int64_t>(cached.size()), record.fileSize);
    const Sha256Digest digest = sha256(cached);
    const Bytes hash(digest.begin(), digest.end());
    EXPECT_EQ(hexEncode(hash), record.fileHash);
    EXPECT_TRUE(PqcService().verify("ML-DSA-87", hash, record.publicKey, record.signature));
    // Deriving the key again from the phrase shows that the signature belongs to the phrase and
    // not to a key made for this run.
    EXPECT_EQ(record.publicKey, PqcService().deriveSigningKey(kPhrase).publicKey());

    // It decrypts with the password back to the files and metadata.json.
    const Bytes plain = ArchiveCryptoService::decryptArchiveWithPasswordSync(cached, r.filePassword);
    // A second opinion on the zip format, where an empty string means no complaint. decodeZip() is
    // the project's own reader and could share a mistake with the project's writer.
    EXPECT_EQ(test::unzipTest(plain), "");
    const DecodedZip zip = decodeZip(plain);
    ASSERT_EQ(zip.entries.size(), 3u);
    // The folder of the picked file is dropped and only its name is kept under files/. This is why
    // two picked files with the same name cannot go into one archive.
    EXPECT_EQ(zip.entries[0].name, "files/report.txt");
    EXPECT_EQ(zip.entries[0].data, report);
    EXPECT_EQ(zip.entries[1].name, "files/photo.bin");
    EXPECT_EQ(zip.entries[1].data, photo);
    EXPECT_EQ(zip.entries[2].name, "metadata.json");
    const std::string metadataText(zip.entries[2].data.begin(), zip.entries[2].data.end());
    const auto metadata = nlohmann::ordered_json::parse(metadataText);
    EXPECT_EQ(keysOf(metadata), (std::vector<std::string>{"title", "description", "timestamp", "anchoringType",
                                                          "pqcAlgorithm", "source"}));
    // The replaced title reaches the sealed metadata only; the record above and the request body
    // below keep the title of the request.
    EXPECT_EQ(metadata["title"], "Titre remplacé");
    EXPECT_EQ(metadata["timestamp"], kNow);
    EXPECT_EQ(metadata["anchoringType"], "proofOnly");
    // dump() without arguments writes no white space, so equal texts mean that the metadata was
    // stored in compact form.
    EXPECT_EQ(metadataText, metadata.dump()); // compact

    // The request: path, headers, body keys in order, the archive itself.
    const auto sent = http_->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, standin_->baseUrl() + "/anchor");
    EXPECT_TRUE(sent[0].stallTimeout);
    const auto body = nlohmann::ordered_json::parse(sent[0].body);
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"fileBytesB64", "fileHash", "signature", "publicKey",
                                                      "pqcAlgorithm", "fileName", "title", "description"}));
    EXPECT_EQ(base64Decode(body["fileBytesB64"].get<std::string>()), cached);
    EXPECT_EQ(body["title"], "Contrat de bail");
    EXPECT_EQ(sent[0].body, body.dump());
    const auto logged = standin_->requests();
    // One request in all: the time-stamp came with the anchoring reply, and no further question
    // was needed.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["auth"], "valid");
    EXPECT_EQ(logged[0]["headers"]["x-firebase-appcheck"], "");
    EXPECT_EQ(logged[0]["status"], 200);

    // Password, record list, backup.
    EXPECT_EQ(storage_->readSecureData("proof_password_" + record.fileHash + "_alice"), r.filePassword);
    EXPECT_EQ(records(), std::vector<NotarisationModel>{record});
    const auto started = backups();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].record, record);
    EXPECT_EQ(started[0].password, r.filePassword);

    // The time-stamp is a real RFC 3161 token over the file hash, signed by the authority.
    ASSERT_TRUE(record.tsSignatureB64);
    // Cuts the leading "200 " off the answer and leaves the certificate.
    const std::string pem = get("/__standin/tsa/certificate").substr(4);
    EXPECT_EQ(test::checkTimestampToken(*record.tsSignatureB64, hash, pem), "");
    // The counter-check: the same token held against 32 zero bytes must be refused, which shows
    // that the checker does compare the hash.
    EXPECT_NE(test::checkTimestampToken(*record.tsSignatureB64, Bytes(32, 0), pem), "");
}

TEST_F(NotariseTest, AnchoringTypeChoosesTheEndpointAndWhereTheArchiveIsServed) {
    struct Case {
        AnchoringType type;
        const char* path;
        bool onGateway;
    };
    for (const Case c : {Case{AnchoringType::proofOnly, "/anchor", false},
                         Case{AnchoringType::fullArchive, "/anchor-full", true}}) {
        // The recording client gathers requests over both cases; without this the second case
        // would find two where it expects one.
        http_->clear();
        const auto record = await(repository_->notarise(request({makeFile("t/a.txt", Bytes{'a'})}, c.type)));
        ASSERT_EQ(record.status, NotarisationStatus::anchored);
        EXPECT_EQ(record.anchoringType, c.type);
        ASSERT_EQ(http_->sent().size(), 1u);
        EXPECT_EQ(http_->sent()[0].url, standin_->baseUrl() + c.path);
        const std::string archiveB64 = base64Encode(test::readFile(repository_->cacheFileFor(record.fileHash)));

        // Both keep the archive in the vault; only a full anchoring puts it on the gateway.
        const std::string vault = get("/vault/download/" + record.fileHash, token_);
        ASSERT_TRUE(vault.starts_with("200 ")) << vault.substr(0, 200);
        EXPECT_EQ(nlohmann::json::parse(vault.substr(4))["fileBytesB64"], archiveB64);
        // The same download without a token is refused, so the vault copy is reachable only with a
        // sign-in, unlike the gateway address read next.
        EXPECT_TRUE(get("/vault/download/" + record.fileHash).starts_with("401 "));
        const std::string raw = get("/raw/" + *record.txid);
        ASSERT_TRUE(raw.starts_with("200 ")) << raw.substr(0, 200);
        const auto rawJson = nlohmann::json::parse(raw.substr(4));
        EXPECT_EQ(rawJson["fileHash"], record.fileHash);
        // The gateway answers for both types with the file hash, and only the presence of the
        // archive itself tells them apart.
        EXPECT_EQ(rawJson.contains("fileBytesB64"), c.onGateway);
        if (c.onGateway) {
            EXPECT_EQ(rawJson["fileBytesB64"], archiveB64);
        }
    }
}

TEST_F(NotariseTest, ALargeArchiveTravelsIntact) {
    // Large enough for the upload to be encoded in several pieces; the
    // stand-in refuses the anchoring unless the decoded bytes hash right.
    const Bytes big = secureRandomBytes((9u << 20) + 1);
    const auto record = await(repository_->notarise(request({makeFile("big/a.bin", big)})));
    EXPECT_EQ(record.status, NotarisationStatus::anchored);
    const Bytes cached = test::readFile(repository_->cacheFileFor(record.fileHash));
    // The body can be read here because the default limit still keeps an upload of this size in
    // memory. Past the limit it is streamed and the recorded body is empty, as the next test
    // checks.
    const auto body = nlohmann::json::parse(http_->sent().at(0).body);
    EXPECT_EQ(body["fileBytesB64"].get<std::string>(), base64Encode(cached));
    const DecodedZip zip = decodeZip(ArchiveCryptoService::decryptArchiveWithPasswordSync(cached, " Pass wörd "));
    EXPECT_EQ(zip.entries.at(0).data, big);
}

TEST_F(NotariseTest, ALargeArchiveIsEncodedWhileSentAndOnlyItsCacheStays) {
    // A leftover of a run that crashed goes when the repository starts.
    docs_ = dir_ / "other-docs";
    std::filesystem::create_directories(docs_);
    const auto leftover = docs_ / ".tarnwick-00112233445566778899aabbccddeeff.tmp";
    test::writeFile(leftover, Bytes{1, 2, 3});
    NotarisationRepository::Options options;
    // 1 MiB, so the archive of a little over 7 MiB made below is well past it and must be sent as
    // a stream.
    options.inMemoryBodyLimit = 1u << 20;
    auto repository = makeRepository(options);
    EXPECT_FALSE(std::filesystem::exists(leftover));

    // Past the limit and over several base64 pieces.
    const Bytes big = secureRandomBytes((7u << 20) + 2);
    const auto record = await(repository->notarise(request({makeFile("big/a.bin", big)}, AnchoringType::fullArchive)));
    EXPECT_EQ(record.status, NotarisationStatus::anchored);
    ASSERT_EQ(http_->sent().size(), 1u);
    // The streaming path is recognised by an empty body together with a set bodyStream; a body
    // held in memory would fail here.
    EXPECT_TRUE(http_->sent()[0].body.empty());
    ASSERT_TRUE(http_->sent()[0].bodyStream);
    EXPECT_EQ(cacheFiles(), std::vector<std::filesystem::path>{repository->cacheFileFor(record.fileHash)});
    // The stand-in refuses an archive whose hash is wrong, and keeps what it got.
    const Bytes cached = test::readFile(repository->cacheFileFor(record.fileHash));
    const std::string vault = get("/vault/download/" + record.fileHash, token_);
    ASSERT_TRUE(vault.starts_with("200 ")) << vault.substr(0, 200);
    EXPECT_EQ(nlohmann::json::parse(vault.substr(4))["fileBytesB64"], base64Encode(cached));
    const auto logged = standin_->requests();
    // The vault download above may be in the log by now too, so the test looks at the first entry
    // and does not count them.
    ASSERT_EQ(logged.at(0)["path"], "/anchor-full");
    EXPECT_EQ(logged[0]["body"]["fileHash"], record.fileHash);
    EXPECT_EQ(logged[0]["body"]["description"], "Signé le 3 mars");

    // A failed anchoring and a draft anchored later leave only their caches too.
    standin_->script({{"path", "/anchor"}, {"status", 503}, {"body", "down"}, {"times", 1}});
    const auto error = expectNotarisationError([&] { await(repository->notarise(request({makeFile("big/b.bin", big)}))); });
    EXPECT_EQ(error.key(), NotarisationRepository::kAnchoringFailedKey);
    std::optional<NotarisationModel> pending;
    // The list also holds the record of a.bin, which is anchored; the fallback draft is the one
    // still pending.
    for (const auto& r : records()) {
        if (r.status == NotarisationStatus::pending) pending = r;
    }
    ASSERT_TRUE(pending);
    const auto anchored = await(repository->anchorDraft(*pending));
    EXPECT_EQ(anchored.status, NotarisationStatus::anchored);
    // One cache file each for a.bin and b.bin. Anchoring the draft reuses its cache file and adds
    // no other.
    EXPECT_EQ(cacheFiles().size(), 2u);
    for (const auto& file : cacheFiles()) EXPECT_TRUE(file.filename().string().starts_with("vault_")) << file;
}

TEST_F(NotariseTest, AHardwareSealTravelsInMetadataRequestAndRecord) {
    HardwareSeal seal;
    seal.level = AssuranceLevel::n2;
    seal.platform = "macos";
    seal.securityLevel = SecurityLevel::tee;
    seal.envelopeB64 = base64Encode(Bytes{'e', 'n', 'v'});
    seal.keyId = "key-1";
    NotariseRequest r = oneFileRequest();
    r.hardwareSeal = seal;
    // Two collisions with different outcomes: the seal wins over an extra called hardwareSeal,
    // while an extra called anchoringType replaces the built-in value without moving the key.
    r.extraMetadata = {{"hardwareSeal", "overwritten by the seal"}, {"anchoringType", "kept in place"}};
    const auto record = await(repository_->notarise(r));
    ASSERT_EQ(record.status, NotarisationStatus::anchored);
    // The record and the request carry only the public form of the seal. The complete seal goes
    // into metadata.json, which is inside the encrypted archive.
    EXPECT_EQ(record.hardwareSealPublicJson, pcapPublicJson(seal));

    const auto body = nlohmann::ordered_json::parse(http_->sent().at(0).body);
    EXPECT_EQ(keysOf(body).back(), "pcap");
    EXPECT_EQ(body["pcap"], nlohmann::ordered_json::parse(*pcapPublicJson(seal)));

    const Bytes plain = ArchiveCryptoService::decryptArchiveWithPasswordSync(
        test::readFile(repository_->cacheFileFor(record.fileHash)), r.filePassword);
    const auto metadata = nlohmann::ordered_json::parse(decodeZip(plain).find("metadata.json")->data);
    EXPECT_EQ(keysOf(metadata), (std::vector<std::string>{"title", "description", "timestamp", "anchoringType",
                                                          "pqcAlgorithm", "hardwareSeal"}));
    EXPECT_EQ(metadata["anchoringType"], "kept in place");
    EXPECT_EQ(metadata["hardwareSeal"], seal.toJson());
}

TEST_F(NotariseTest, DraftIsCachedWithoutARequestAndAnchoredLater) {
    NotariseRequest r = oneFileRequest();
    r.saveAsDraft = true;
    const NotarisationModel draft = await(repository_->notarise(r));
    EXPECT_EQ(draft.status, NotarisationStatus::pending);
    EXPECT_FALSE(draft.txid);
    EXPECT_FALSE(draft.timestampStatus);
    EXPECT_TRUE(http_->sent().empty());
    EXPECT_TRUE(std::filesystem::exists(repository_->cacheFileFor(draft.fileHash)));
    EXPECT_EQ(storage_->readSecureData("proof_password_" + draft.fileHash + "_alice"), r.filePassword);
    EXPECT_EQ(records(), std::vector<NotarisationModel>{draft});
    ASSERT_EQ(backups().size(), 1u);
    // A draft has no txid yet, so the catch-up has nothing to ask about and leaves it alone.
    EXPECT_FALSE(NotarisationRepository::awaitingQualifiedTimestamp(draft));

    const NotarisationModel anchored = await(repository_->anchorDraft(draft));
    EXPECT_EQ(anchored.status, NotarisationStatus::anchored);
    ASSERT_TRUE(anchored.txid);
    EXPECT_TRUE(isValidTxid(*anchored.txid));
    // Anchoring sends the signature made with the draft. anchorDraft() receives only the record
    // and no recovery phrase, so it has nothing to sign with.
    EXPECT_EQ(anchored.signature, draft.signature);
    EXPECT_EQ(anchored.assuranceLevel, "N1");
    // The time-stamp fields of the reply are left to the catch-up.
    EXPECT_FALSE(anchored.tsSignatureB64);
    EXPECT_TRUE(NotarisationRepository::awaitingQualifiedTimestamp(anchored));
    EXPECT_EQ(records(), std::vector<NotarisationModel>{anchored});
    const auto sent = http_->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(keysOf(nlohmann::ordered_json::parse(sent[0].body)),
              (std::vector<std::string>{"fileBytesB64", "fileHash", "signature", "publicKey", "pqcAlgorithm",
                                        "fileName", "title", "description"}));
    ASSERT_EQ(backups().size(), 2u);
    EXPECT_EQ(backups()[1].record, anchored);
    // The caller passes no password to anchorDraft(), so the one given to the backup must be what
    // notarise() kept for the draft.
    EXPECT_EQ(backups()[1].password, r.filePassword);

    // The catch-up then fetches the time-stamp.
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 1);
    const auto after = records();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].timestampStatus, "ok");
    EXPECT_EQ(test::checkTimestampToken(*after[0].tsSignatureB64, *hexDecode(draft.fileHash)), "");
}

TEST_F(NotariseTest, AnchorDraftRefusesBeforeSendingAnything) {
    NotariseRequest r = oneFileRequest();
    r.saveAsDraft = true;
    const NotarisationModel draft = await(repository_->notarise(r));
    const auto cache = repository_->cacheFileFor(draft.fileHash);
    const Bytes original = test::readFile(cache);

    struct Case {
        const char* label;
        std::function<void()> arrange;
        const char* key;
    };
    // Each case breaks one precondition of anchoring a draft: the cache must still hash to the
    // record, must exist, and someone must be signed in.
    const Case cases[] = {
        {"altered cache",
         [&] {
             Bytes altered = original;
             // Flipping the lowest bit of the last byte keeps the size the same, so only a
             // comparison of content or hash can notice it.
             altered.back() ^= 1;
             test::writeFile(cache, altered);
         },
         NotarisationRepository::kDraftAlteredKey},
        {"missing cache", [&] { std::filesystem::remove(cache); }, NotarisationRepository::kMissingVaultFileKey},
        {"signed out", [&] { signOut(); }, NotarisationRepository::kNotSignedInKey},
    };
    for (const auto& c : cases) {
        // Undoes the previous case, so that each one fails for its own reason only.
        test::writeFile(cache, original);
        signIn();
        c.arrange();
        // Built after arrange() because the repository keeps the user it was built with; the
        // fixture's repository_ would still see alice signed in.
        auto repository = makeRepository();
        const auto error = expectNotarisationError([&] { await(repository->anchorDraft(draft)); });
        EXPECT_EQ(error.key(), c.key) << c.label;
    }
    EXPECT_TRUE(http_->sent().empty());
    // The last case signed out, and records() would read the signed-out list.
    signIn();
    EXPECT_EQ(records(), std::vector<NotarisationModel>{draft});
}

TEST_F(NotariseTest, AnchorDraftNeverSendsAnAnchoredRecordAgain) {
    NotariseRequest r = oneFileRequest();
    r.saveAsDraft = true;
    const NotarisationModel draft = await(repository_->notarise(r));
    const NotarisationModel anchored = await(repository_->anchorDraft(draft));
    const auto sentBefore = http_->sent().size();

    // The anchored record itself, and the stale copy of the draft a screen may still hold.
    for (const NotarisationModel& again : {anchored, draft}) {
        const auto error = expectNotarisationError([&] { await(repository_->anchorDraft(again)); });
        EXPECT_EQ(error.key(), NotarisationRepository::kAlreadyAnchoredKey);
    }
    EXPECT_EQ(http_->sent().size(), sentBefore);
    EXPECT_EQ(records(), std::vector<NotarisationModel>{anchored});
}

TEST_F(NotariseTest, AnchorDraftKeepsAFolderMoveMadeDuringTheUploadAndNeverLosesThePaidRecord) {
    struct Case {
        const char* label;
        bool deleteMeanwhile;
    };
    for (const Case c : {Case{"moved to a folder", false}, Case{"deleted", true}}) {
        SCOPED_TRACE(c.label);
        NotariseRequest r = oneFileRequest();
        r.saveAsDraft = true;
        const NotarisationModel draft = await(repository_->notarise(r));
        // The loop below waits for the log to be non-empty. The request logged in the first case
        // would end that wait at once in the second.
        standin_->clearRequests();
        standin_->script({{"path", "/anchor"}, {"hang", true}, {"times", 1}});
        auto running = repository_->anchorDraft(draft);
        while (standin_->requests().empty()) QThread::msleep(5);
        auto store = makeStore();
        if (c.deleteMeanwhile) {
            // Only the list entry: the cached archive stays for the anchoring.
            std::vector<NotarisationModel> others;
            for (const auto& m : records()) {
                if (m.fileHash != draft.fileHash) others.push_back(m);
            }
            // Writes the list directly instead of deleting through the store or the repository, so
            // that nothing but the list entry goes.
            await(storage_->saveSecureData(LocalNotarisationStore::listKey(kUid),
                                           LocalNotarisationStore::encodeList(others)));
        } else {
            await(store->saveLocalNotarisation(
                draft.copyWith({.directoryId = NullableUpdate<std::string>::to("folder-1")})));
        }
        standin_->release();
        const NotarisationModel anchored = await(running);
        // Stays default-built when the loop finds nothing, and the comparison of hashes below then
        // fails. The loop searches by hash because the second case still has the first one's
        // record in the list.
        NotarisationModel stored;
        for (const auto& m : records()) {
            if (m.fileHash == draft.fileHash) stored = m;
        }
        EXPECT_EQ(stored.fileHash, draft.fileHash);
        EXPECT_TRUE(stored.txid);
        EXPECT_EQ(stored, anchored);
        // The folder set meanwhile must survive although the running call started from a copy
        // without it. A deleted record is written back, without a folder, because its txid has
        // been paid for.
        EXPECT_EQ(stored.directoryId, c.deleteMeanwhile ? std::nullopt : std::optional<std::string>("folder-1"));
    }
}

TEST_F(NotariseTest, AnchorDraftSendsTheRecordAsItIsAndHasNoFallback) {
    NotariseRequest r = request({makeFile("one/a.txt", Bytes{'a'})}, AnchoringType::fullArchive);
    r.saveAsDraft = true;
    NotarisationModel draft = await(repository_->notarise(r));
    // A legacy record travels with its own algorithm, which this backend refuses.
    draft.pqcAlgorithm = NotarisationModel::kLegacyPqcAlgorithm;
    await(makeStore()->saveLocalNotarisation(draft));
    // The backend's refusal arrives as the error itself. notarise() would wrap it in the
    // anchoring-failed error and keep a draft; here the draft already exists, so there is nothing
    // to fall back to.
    const auto error = expectNotarisationError([&] { await(repository_->anchorDraft(draft)); });
    EXPECT_EQ(error.key(), NotarisationRepository::kServerFailedKey);
    EXPECT_EQ(argOf(error, "statusCode"), "400");
    const auto sent = http_->sent();
    ASSERT_EQ(sent.size(), 1u);
    // The endpoint follows the anchoring type in the record, not a default.
    EXPECT_EQ(sent[0].url, standin_->baseUrl() + "/anchor-full");
    EXPECT_EQ(nlohmann::json::parse(sent[0].body)["pqcAlgorithm"], "Crystals-Dilithium-5");
    EXPECT_EQ(records(), std::vector<NotarisationModel>{draft});
    EXPECT_EQ(backups().size(), 1u); // only the draft's own
}

// Runs scripted replies of the backend through notarise(). Only status 200 with a well-formed txid
// anchors; the others must leave a pending record with its cache and an error whose cause names
// what was wrong.
TEST_F(NotariseTest, ReplyTable) {
    // 32 random bytes encode to 43 characters, so this id is accepted where the reply is otherwise
    // in order.
    const std::string scriptedTxid = base64UrlEncode(secureRandomBytes(32), false);
    struct Case {
        const char* label;
        nlohmann::json rule; // scripted reply of /anchor; null: the stand-in's own
        bool anchored;
        const char* causeKey; // cause of the fallback
        std::function<void(const NotarisationModel&, const NotarisationError*)> check;
    };
    // An absent or null txid counts as missing, while an empty, short or numeric one counts as
    // invalid. The id of 42 letters and "=" has the right length of 43, so only the check of its
    // characters can refuse it. Status 201 is a failure even though its txid is well formed.
    const Case cases[] = {
        {"200 ok", nullptr, true, nullptr, nullptr},
        {"200 without txid", {{"status", 200}, {"body", {{"timestampStatus", "ok"}}}}, false,
         NotarisationRepository::kMissingTxidKey, nullptr},
        {"200 with null txid", {{"status", 200}, {"body", {{"txid", nullptr}}}}, false,
         NotarisationRepository::kMissingTxidKey, nullptr},
        {"200 with empty txid", {{"status", 200}, {"body", {{"txid", ""}}}}, false, kInvalidTxidKey, nullptr},
        {"200 with short txid", {{"status", 200}, {"body", {{"txid", "abc"}}}}, false, kInvalidTxidKey, nullptr},
        {"200 with txid of bad characters", {{"status", 200}, {"body", {{"txid", std::string(42, 'a') + "="}}}}, false,
         kInvalidTxidKey, nullptr},
        {"200 with numeric txid", {{"status", 200}, {"body", {{"txid", 12}}}}, false, kInvalidTxidKey, nullptr},
        {"200 not JSON", {{"status", 200}, {"body", "<html>"}, {"contentType", "text/html"}}, false,
         NotarisationRepository::kInvalidReplyKey, nullptr},
        {"201", {{"status", 201}, {"body", {{"txid", scriptedTxid}}}}, false, NotarisationRepository::kServerFailedKey,
         [](const NotarisationModel&, const NotarisationError* e) {
             // The status sits in the cause; the outer error only says that anchoring failed.
             EXPECT_EQ(argOf(*e->cause(), "statusCode"), "201");
         }},
        {"500", {{"status", 500}, {"body", "boom"}, {"contentType", "text/plain"}}, false,
         NotarisationRepository::kServerFailedKey,
         [](const NotarisationModel&, const NotarisationError* e) {
             EXPECT_EQ(argOf(*e->cause(), "statusCode"), "500");
             EXPECT_EQ(argOf(*e->cause(), "body"), "boom");
         }},
        {"200 with mistyped optional fields",
         {{"status", 200},
          {"body",
           {{"txid", scriptedTxid},
            {"tsaProvider", 42},
            {"timestampStatus", {{"nested", true}}},
            {"timestampedAt", "2026-01-01T00:00:00Z"},
            {"assuranceLevel", "N9"},
            {"hardwareSecurityLevel", "tee"}}}},
         true, nullptr,
         [&](const NotarisationModel& record, const NotarisationError*) {
             EXPECT_EQ(record.txid, scriptedTxid);
             // Optional fields of a wrong type or an unknown level are left out one by one, while
             // the usable ones next to them are kept. A paid anchoring must not be lost over a
             // detail of its reply.
             EXPECT_FALSE(record.tsaProvider);
             EXPECT_FALSE(record.timestampStatus);
             EXPECT_EQ(record.timestampedAt, "2026-01-01T00:00:00Z");
             EXPECT_FALSE(record.assuranceLevel);
             EXPECT_EQ(record.hardwareSecurityLevel, "tee");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        standin_->clearScripts();
        if (!c.rule.is_null()) {
            // A copy, since the cases are constant; the path and the single use are the same for
            // all of them and are added here.
            nlohmann::json rule = c.rule;
            rule["path"] = "/anchor";
            rule["times"] = 1;
            standin_->script(rule);
        }
        // The cases run in one test and their records pile up, so each is expected to add exactly
        // one.
        const auto before = records().size();
        std::optional<NotarisationModel> result;
        std::optional<NotarisationError> error;
        try {
            result = await(repository_->notarise(oneFileRequest()));
        } catch (const NotarisationError& e) {
            error = e;
        }
        const auto list = records();
        ASSERT_EQ(list.size(), before + 1);
        // A save puts its record at the end of the list, so the last entry belongs to this case.
        const NotarisationModel& saved = list.back();
        if (c.anchored) {
            ASSERT_TRUE(result);
            EXPECT_EQ(saved, *result);
            EXPECT_EQ(saved.status, NotarisationStatus::anchored);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->key(), NotarisationRepository::kAnchoringFailedKey);
            ASSERT_TRUE(error->cause());
            EXPECT_EQ(error->cause()->key(), c.causeKey);
            // The argument holds the cause as text, with the bare translation key after the
            // prefix; the wording for the user is produced only by translated().
            EXPECT_EQ(argOf(*error, "e"), std::string("Exception: ") + c.causeKey);
            EXPECT_EQ(saved.status, NotarisationStatus::pending);
            EXPECT_FALSE(saved.txid);
            EXPECT_TRUE(std::filesystem::exists(repository_->cacheFileFor(saved.fileHash)));
        }
        // The check receives no error when the call succeeded, so only the checks of failing cases
        // may follow the pointer.
        if (c.check) c.check(saved, error ? &*error : nullptr);
    }
}

TEST_F(NotariseTest, AStalledAnchoringFallsBackToADraft) {
    standin_->script({{"path", "/anchor"}, {"hang", true}, {"times", 1}});
    NotarisationRepository::Options options;
    // Both limits are short: the stall limit bounds a transfer without progress, the reply limit
    // the wait after the body has gone out. The hanging backend runs into the second.
    options.stallTimeout = std::chrono::milliseconds(300);
    options.anchoringReplyTimeout = std::chrono::milliseconds(300);
    auto repository = makeRepository(options);
    const auto error = expectNotarisationError([&] { await(repository->notarise(oneFileRequest())); });
    // Releases the held request before the checks, since a failing ASSERT would leave the test at
    // that point.
    standin_->release();
    EXPECT_EQ(error.key(), NotarisationRepository::kAnchoringFailedKey);
    // The backend had the whole body when the wait ended: it may have anchored.
    ASSERT_TRUE(error.cause());
    EXPECT_EQ(error.cause()->key(), NotarisationRepository::kOutcomeUnknownKey);
    ASSERT_EQ(http_->sent().size(), 1u);
    // A copy: sent() hands back the list by value.
    const net::HttpRequest sent = http_->sent()[0];
    // An upload is bounded by its connection, its stalls and its rate, never in all.
    EXPECT_FALSE(sent.timeout);
    EXPECT_TRUE(sent.minimumRate);
    EXPECT_EQ(sent.stallTimeout, std::chrono::milliseconds(300));
    EXPECT_EQ(sent.replyTimeout, std::chrono::milliseconds(300));
    // Left at its default, which shows that shortening the other limits does not shorten the time
    // allowed for connecting.
    EXPECT_EQ(sent.connectTimeout, std::chrono::milliseconds(30000));
    const auto list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].status, NotarisationStatus::pending);
}

TEST_F(NotariseTest, AHugeErrorReplyBecomesAShortCleanMessage) {
    // 10 MiB of error text with escape sequences and line breaks.
    test::HostileServer server({test::HostileReply::Mode::flood, 500, 10u << 20, true, "failed \x1b[2J\r\n"});
    auto repository = makeRepository({}, nullptr, server.baseUrl());
    const auto error = expectNotarisationError([&] { await(repository->notarise(oneFileRequest())); });
    EXPECT_EQ(error.key(), NotarisationRepository::kAnchoringFailedKey);
    ASSERT_TRUE(error.cause());
    EXPECT_EQ(error.cause()->key(), NotarisationRepository::kServerFailedKey);
    EXPECT_EQ(argOf(*error.cause(), "statusCode"), "500");
    const std::string body = argOf(*error.cause(), "body");
    // Of the 10 MiB only 200 bytes are kept in the message.
    EXPECT_EQ(body.size(), 200u);
    // One repetition of the flood comes out as "failed [2J ", 11 characters: the escape character
    // is gone and the carriage return with the line feed shows as one space. Two repetitions make
    // the 22 compared here.
    EXPECT_EQ(body.substr(0, 22), "failed [2J failed [2J ");
    EXPECT_EQ(body.find_first_of("\x1b\r\n"), std::string::npos);
    // The outer message contains the cause's text, so the bound covers both together.
    EXPECT_LT(error.translated().size(), 1000);
}

TEST_F(NotariseTest, ASlowButSteadyAnchoringGetsThrough) {
    // The backend takes the body slowly and trickles its reply: the whole
    // exchange lasts several times the stall limit and the bodiless cap.
    const std::string reply = nlohmann::json{{"txid", kValidTxid}}.dump();
    test::TricklingServer server(reply, std::chrono::milliseconds(40), std::chrono::milliseconds(40));
    NotarisationRepository::Options options;
    // Every pause of 40 ms is a tenth of this limit, so a transfer that keeps moving never reaches
    // it.
    options.stallTimeout = std::chrono::milliseconds(400);
    // The cap for requests without a body is set just as low; if it were applied to the upload,
    // the anchoring would be cut after 400 ms.
    options.requestTimeout = std::chrono::milliseconds(400);
    auto repository = makeRepository(options, nullptr, server.baseUrl());
    const auto started = std::chrono::steady_clock::now();
    const auto record = await(repository->notarise(request({makeFile("slow/a.bin", secureRandomBytes(512 * 1024))})));
    // 1200 ms is three times either limit, so the success cannot be due to a fast exchange.
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
    EXPECT_EQ(record.status, NotarisationStatus::anchored);
    EXPECT_EQ(record.txid, kValidTxid);
    // 512 KiB is 524288 bytes, and base64 adds a third, so a complete body is clearly larger than
    // the file.
    EXPECT_GT(server.bodyBytes(), 512u * 1024);
}

TEST_F(NotariseTest, ACatchUpQuestionHasATotalCap) {
    // Without a body nothing legitimate takes long: a trickled reply is cut.
    const auto seeded = await(repository_->notarise(oneFileRequest()));
    test::TricklingServer server("{\"timestampStatus\":\"ok\"}", std::chrono::milliseconds(0),
                                 std::chrono::milliseconds(100));
    NotarisationModel awaiting = seeded;
    // The seeded record already had its time-stamp; marked as pending and saved again, it is asked
    // about once more.
    awaiting.timestampStatus = "pending";
    await(makeStore()->saveLocalNotarisation(awaiting));
    NotarisationRepository::Options options;
    // The pauses of 100 ms are far below the 20 s stall limit that makeRepository() sets, so only
    // this total cap can end the exchange early.
    options.requestTimeout = std::chrono::milliseconds(500);
    auto repository = makeRepository(options, nullptr, server.baseUrl());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(await(repository->refreshPendingTimestamps()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
}

TEST_F(NotariseTest, SignedOutKeepsAPendingRecordInTheSignedOutList) {
    signOut();
    // The repository made in SetUp still holds the signed-in user and has to be replaced.
    repository_ = makeRepository();
    const NotariseRequest r = oneFileRequest();
    const auto error = expectNotarisationError([&] { await(repository_->notarise(r)); });
    EXPECT_EQ(error.key(), NotarisationRepository::kAnchoringFailedKey);
    ASSERT_TRUE(error.cause());
    // The missing sign-in is found before any request goes out, yet the archive is kept as a draft
    // like after a failed upload.
    EXPECT_EQ(error.cause()->key(), NotarisationRepository::kNotSignedInKey);
    EXPECT_TRUE(http_->sent().empty());
    const auto list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].status, NotarisationStatus::pending);
    // Without a uid the names of the list and of the password have no user suffix, which keeps
    // these records apart from those of an account.
    EXPECT_TRUE(storage_->readSecureData("local_notarisations"));
    EXPECT_EQ(storage_->readSecureData("proof_password_" + list[0].fileHash), r.filePassword);
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 0);
}

TEST_F(NotariseTest, RefusedInputStoresNothing) {
    struct Case {
        const char* label;
        std::function<void(NotariseRequest&)> change;
        const char* key;
    };
    // Each case spoils an otherwise valid request in one way. The two files of the first case
    // would both become files/same.txt in the archive.
    const Case cases[] = {
        {"same name in two folders",
         [&](NotariseRequest& r) {
             r.files = {makeFile("a/same.txt", Bytes{'1'}), makeFile("b/same.txt", Bytes{'2'})};
         },
         NotarisationRepository::kDuplicateFileNameKey},
        {"no files", [](NotariseRequest& r) { r.files.clear(); }, NotarisationRepository::kNoFilesKey},
        {"blank phrase", [](NotariseRequest& r) { r.recoveryPhrase = " \t"; }, NotarisationRepository::kMissingPhraseKey},
        {"unreadable file", [&](NotariseRequest& r) { r.files = {dir_ / "absent.txt"}; },
         NotarisationRepository::kUnreadableFileKey},
    };
    for (const auto& c : cases) {
        NotariseRequest r = oneFileRequest();
        c.change(r);
        const auto error = expectNotarisationError([&] { await(repository_->notarise(r)); });
        EXPECT_EQ(error.key(), c.key) << c.label;
    }
    // Checked once after all the cases: nothing is cleared between them, so a trace left by any
    // one of them would show here.
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(cacheFiles().empty());
    EXPECT_TRUE(http_->sent().empty());
    EXPECT_TRUE(backups().empty());
}

TEST_F(NotariseTest, AnUnwritableCacheFailsWhenItIsTheOnlyCopy) {
    // A regular file where the documents folder should be: every write fails.
    docs_ = dir_ / "not-a-folder";
    // The fixture's folder setup is not used here: docs_ now names a file, and the repositories
    // built below get that path.
    test::writeFile(docs_, Bytes{'x'});
    struct Case {
        const char* label;
        bool draft;
        bool backendFails;
        bool succeeds;
    };
    for (const Case c : {Case{"draft", true, false, false}, Case{"fallback", false, true, false},
                         Case{"anchored", false, false, true}}) {
        SCOPED_TRACE(c.label);
        standin_->clearScripts();
        if (c.backendFails) standin_->script({{"path", "/anchor"}, {"status", 503}, {"body", "down"}, {"times", 1}});
        auto repository = makeRepository();
        NotariseRequest r = oneFileRequest();
        r.saveAsDraft = c.draft;
        const auto before = records().size();
        // Waits for outstanding writes before counting, so that the number does not change for
        // reasons outside the call under test.
        box_->waitForIdle();
        const auto keysBefore = box_->liveKeyCount();
        if (c.succeeds) {
            // The backend holds the archive: the cache is a convenience.
            const auto record = await(repository->notarise(r));
            EXPECT_EQ(record.status, NotarisationStatus::anchored);
            EXPECT_EQ(records().size(), before + 1);
        } else {
            const auto error = expectNotarisationError([&] { await(repository->notarise(r)); });
            EXPECT_EQ(records().size(), before);
            // No record is left to use the password: it is gone too.
            box_->waitForIdle();
            // The password is stored along the way, so an equal count shows that it was removed
            // again when the record could not be kept.
            EXPECT_EQ(box_->liveKeyCount(), keysBefore);
            if (c.draft) {
                EXPECT_EQ(error.key(), NotarisationRepository::kCacheWriteFailedKey);
            } else {
                // Both causes reach the user: the anchoring's and the cache's.
                EXPECT_EQ(error.key(), NotarisationRepository::kDraftNotKeptKey);
                ASSERT_NE(error.cause(), nullptr);
                // The cause is the backend's failure, and the cache's failure is in the argument
                // "reason", recognisable by the folder's path.
                EXPECT_EQ(error.cause()->key(), NotarisationRepository::kServerFailedKey);
                EXPECT_NE(argOf(error, "reason").find("not-a-folder"), std::string::npos) << argOf(error, "reason");
                // The translator is one instance for the whole process, so French is loaded again
                // as soon as the text has been taken, before a check can leave the test.
                Translator::instance().load(QStringLiteral("en"));
                const QString shown = error.translated();
                Translator::instance().load(QStringLiteral("fr"));
                EXPECT_TRUE(shown.startsWith(QStringLiteral("Blockchain anchoring failed (Exception: Anchoring failed "
                                                            "on the server (503): down), and the draft could not be "
                                                            "kept on this device: ")))
                    << shown.toStdString();
                EXPECT_TRUE(shown.contains(QStringLiteral("not-a-folder"))) << shown.toStdString();
            }
        }
    }
}

TEST_F(NotariseTest, AnAnchoredRecordThatCannotBeSavedIsNeverTurnedIntoADraft) {
    // The list's store fails as soon as it is used.
    auto failing = std::make_shared<LocalNotarisationStore>(
        storage_, []() -> std::optional<std::string> { throw std::runtime_error("store unavailable"); });
    auto repository = makeRepository({}, failing);
    const auto error = expectNotarisationError([&] { await(repository->notarise(oneFileRequest())); });
    EXPECT_EQ(error.key(), NotarisationRepository::kAnchoredNotSavedKey);
    // The error carries the txid because the record with it is not in the local list, and without
    // it the user could not find the anchoring again.
    EXPECT_TRUE(isValidTxid(argOf(error, "txid"))) << argOf(error, "txid");
    EXPECT_NE(argOf(error, "e").find("store unavailable"), std::string::npos);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(http_->sent().size(), 1u); // anchored once, no second attempt
    // The cloud backup keeps the anchored record the local list could not.
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(backups()[0].record.txid, argOf(error, "txid"));
    EXPECT_EQ(backups()[0].record.status, NotarisationStatus::anchored);
    const auto files = cacheFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    const std::string hash = name.substr(6, 64);
    EXPECT_EQ(standin_->control("GET", "/__standin/anchors/" + hash)["txid"], argOf(error, "txid"));
}

TEST_F(NotariseTest, ProvidersBuildTheRepositoryOverTheStoreTheUserAndTheDocumentsFolder) {
    // Replaces only the box, the user, the endpoint and the folder; the repository and the record
    // store are put together by the providers themselves.
    ProviderContainer container({overrideWithValue(secureBoxProvider, box_),
                                 overrideWithValue<std::shared_ptr<CurrentUser>>(firestoreUserProvider, user_),
                                 overrideWithValue(firestoreEndpointProvider, std::make_shared<FirestoreEndpoint>()),
                                 overrideWithValue(notarisationDocumentsDirectoryProvider, docs_)});
    auto repository = container.read(notarisationRepositoryProvider);
    NotariseRequest r = oneFileRequest();
    r.saveAsDraft = true;
    const auto draft = await(repository->notarise(r));
    EXPECT_TRUE(std::filesystem::exists(docs_ / ("vault_" + draft.fileHash + ".bin")));
    EXPECT_EQ(container.read(notarisationRecordStoreProvider)->getLocalNotarisations(),
              std::vector<NotarisationModel>{draft});
    // Read through the fixture's storage, which shows that the providers write to the same box and
    // under the name that belongs to the user.
    EXPECT_TRUE(storage_->readSecureData("local_notarisations_alice"));
}

TEST_F(NotariseTest, AsTheApplicationBuildsItTheArchiveCacheGoesToTheStoresDocumentsFolder) {
    ProviderContainer container({overrideWithValue(secureBoxProvider, box_),
                                 overrideWithValue<std::shared_ptr<CurrentUser>>(firestoreUserProvider, user_),
                                 overrideWithValue(firestoreEndpointProvider, std::make_shared<FirestoreEndpoint>())});
    // No folder is overridden here, so the provider falls back to the folder that holds the box
    // file.
    EXPECT_EQ(container.read(notarisationDocumentsDirectoryProvider), box_->filePath().parent_path());
    NotariseRequest r = oneFileRequest();
    r.saveAsDraft = true;
    const auto draft = await(container.read(notarisationRepositoryProvider)->notarise(r));
    EXPECT_TRUE(std::filesystem::exists(box_->filePath().parent_path() / ("vault_" + draft.fileHash + ".bin")));
}

// Adds records that look anchored but wait for their time-stamp, without running the slower
// notarising for each. They are saved straight to the store, so no backup is counted for them.
class CatchUpTest : public NotariseTest {
protected:
    // Anchored records the stand-in knows, awaiting their time-stamp, saved in order.
    std::vector<NotarisationModel> seed(int count, bool known = true) {
        std::vector<NotarisationModel> out;
        auto store = makeStore();
        for (int i = 0; i < count; ++i) {
            NotarisationModel m;
            m.fileHash = m.id = hexEncode(secureRandomBytes(32));
            m.title = "record " + std::to_string(i);
            m.timestamp = kNow + i;
            m.pqcAlgorithm = "ML-DSA-87";
            m.status = NotarisationStatus::anchored;
            m.timestampStatus = "pending";
            // A marker value: a test can tell that the catch-up replaced it.
            m.timestampedAt = "earlier";
            m.txid = known ? standin_->control("POST", "/__standin/anchors", {{"fileHash", m.fileHash}, {"uid", kUid}})[
                                 "txid"]
                                 .get<std::string>()
                           : base64UrlEncode(secureRandomBytes(32), false);
            await(store->saveLocalNotarisation(m));
            out.push_back(m);
        }
        return out;
    }

    // The expected paths for the positions from up to, but not including, to.
    std::vector<std::string> statusPaths(const std::vector<NotarisationModel>& records, std::size_t from,
                                         std::size_t to) {
        std::vector<std::string> out;
        for (std::size_t i = from; i < to; ++i) out.push_back("/timestamp-status/" + records[i].fileHash);
        return out;
    }
};

TEST_F(CatchUpTest, AsksAboutTwentyRecordsARunInStoredOrder) {
    const auto seeded = seed(25);
    // The 25 waiting records take three runs: 20, then the remaining 5, then none.
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 20);
    EXPECT_EQ(loggedPaths("/timestamp-status/"), statusPaths(seeded, 0, 20));
    const auto list = records();
    int ok = 0;
    for (const auto& r : list) {
        if (r.timestampStatus != "ok") continue;
        ++ok;
        EXPECT_EQ(test::checkTimestampToken(*r.tsSignatureB64, *hexDecode(r.fileHash)), "") << r.title;
        EXPECT_NE(r.timestampedAt, "earlier");
        EXPECT_EQ(r.tsaProvider, "Tarnwick stand-in test TSA");
    }
    EXPECT_EQ(ok, 20);
    // Each updated record is backed up again, so the backup has the time-stamp too.
    ASSERT_EQ(backups().size(), 20u);

    standin_->clearRequests();
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 5);
    // The updated records moved to the end of the list and no longer wait, so the second run
    // starts with positions 20 to 24.
    EXPECT_EQ(loggedPaths("/timestamp-status/"), statusPaths(seeded, 20, 25));
    standin_->clearRequests();
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 0);
    EXPECT_TRUE(loggedPaths("/timestamp-status/").empty());
}

TEST_F(CatchUpTest, ChangesMadeWhileTheQuestionIsOutAreKept) {
    struct Case {
        const char* label;
        std::function<void(LocalNotarisationStore&, const NotarisationModel&)> meanwhile;
        std::function<void(const std::vector<NotarisationModel>&, const NotarisationModel&)> check;
    };
    // The catch-up has to apply the answer to the record as it is stored when the answer arrives.
    // Saving its older copy would lose the folder in the first case and bring the deleted record
    // back in the second.
    const Case cases[] = {
        {"moved to a folder",
         [](LocalNotarisationStore& store, const NotarisationModel& r) {
             await(store.saveLocalNotarisation(r.copyWith({.directoryId = NullableUpdate<std::string>::to("folder-1")})));
         },
         [](const std::vector<NotarisationModel>& list, const NotarisationModel& r) {
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].fileHash, r.fileHash);
             EXPECT_EQ(list[0].directoryId, "folder-1");
             EXPECT_EQ(list[0].timestampStatus, "ok");
         }},
        {"deleted",
         [](LocalNotarisationStore& store, const NotarisationModel& r) {
             await(store.deleteLocalNotarisation(r.fileHash));
         },
         [](const std::vector<NotarisationModel>& list, const NotarisationModel&) { EXPECT_TRUE(list.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The first case leaves its record behind, and the checks expect the list to hold this
        // case's record only.
        for (const auto& r : records()) await(makeStore()->deleteLocalNotarisation(r.fileHash));
        const NotarisationModel record = seed(1).front();
        const std::string path = "/timestamp-status/" + record.fileHash;
        standin_->script({{"path", path}, {"hang", true}, {"times", 1}});
        auto running = repository_->refreshPendingTimestamps();
        // The question has reached the authority and waits there.
        while (loggedPaths(path).empty()) QThread::msleep(5);
        auto store = makeStore();
        c.meanwhile(*store, record);
        standin_->release();
        await(running);
        c.check(records(), record);
        standin_->clearRequests();
    }
}

TEST_F(CatchUpTest, SkipsUnansweredRecordsAndStopsAtTheFirstHardFailure) {
    const auto first = seed(4);
    const auto unknown = seed(1, false); // 404: skipped
    const auto rest = seed(20);
    // Positions: 0 to 3 known, 4 unknown, 5 to 24 known.
    std::vector<NotarisationModel> all = first;
    all.insert(all.end(), unknown.begin(), unknown.end());
    all.insert(all.end(), rest.begin(), rest.end());
    // Record 8 of the stored order answers 200 with a body that is no JSON.
    standin_->script({{"path", "/timestamp-status/" + all[8].fileHash}, {"status", 200}, {"body", "not json"},
                      {"contentType", "text/plain"}, {"times", 1}});
    // Record 6 is still pending at the authority: not counted, not changed.
    standin_->script({{"path", "/timestamp-status/" + all[6].fileHash}, {"status", 200},
                      {"body", {{"timestampStatus", "pending"}, {"tsSignatureB64", ""}}}, {"times", 1}});

    // Position 4 answers 404 and position 6 is still pending, and the run goes on past both.
    // Position 8 ends it, so six are updated although more records wait and the limit of 20 is not
    // reached.
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 6); // 0-3, 5, 7
    // Positions 0 to 8 were asked about, the failing one included, and none after it.
    EXPECT_EQ(loggedPaths("/timestamp-status/"), statusPaths(all, 0, 9));
    // Saves move a record to the end of the list: compare by hash.
    std::map<std::string, NotarisationModel> byHash;
    for (const auto& r : records()) byHash[r.fileHash] = r;
    ASSERT_EQ(byHash.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool updated = i < 8 && i != 4 && i != 6;
        EXPECT_EQ(byHash[all[i].fileHash].timestampStatus == "ok", updated) << i;
    }
}

TEST_F(CatchUpTest, PendingAtTheAuthorityFirstThenOk) {
    // The authority stays pending for one poll: the anchoring reply and the first catch-up see
    // "pending", the second catch-up gets the token, and the third finds nothing left to ask.
    standin_->control("PUT", "/__standin/timestamps", {{"pendingPolls", 1}});
    const auto record = await(repository_->notarise(oneFileRequest()));
    EXPECT_EQ(record.timestampStatus, "pending");
    EXPECT_FALSE(record.tsSignatureB64);
    EXPECT_TRUE(NotarisationRepository::awaitingQualifiedTimestamp(record));
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 0);
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 1);
    const auto list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].timestampStatus, "ok");
    EXPECT_EQ(test::checkTimestampToken(*list[0].tsSignatureB64, *hexDecode(record.fileHash)), "");
    EXPECT_EQ(await(repository_->refreshPendingTimestamps()), 0);
}

TEST(NotarisationErrorText, TheCauseIsShownTranslatedInsideTheFallbackMessage) {
    Translator::instance().load(QStringLiteral("en"));
    // A cause that is itself a NotarisationError is translated and shown after "Exception: ". The
    // std::runtime_error further down is shown by its own text without that prefix.
    std::exception_ptr cause = std::make_exception_ptr(
        NotarisationError(NotarisationRepository::kServerFailedKey, {{"statusCode", "500"}, {"body", "boom"}}));
    const NotarisationError error(NotarisationRepository::kAnchoringFailedKey, cause);
    EXPECT_EQ(error.translated(), QStringLiteral("Blockchain anchoring failed, the proof was kept as a draft: "
                                                 "Exception: Anchoring failed on the server (500): boom"));
    const NotarisationError plain(NotarisationRepository::kAnchoringFailedKey,
                                  std::make_exception_ptr(std::runtime_error("Timeout was reached")));
    EXPECT_EQ(plain.translated(),
              QStringLiteral("Blockchain anchoring failed, the proof was kept as a draft: Timeout was reached"));
    Translator::instance().load(QStringLiteral("fr"));
}

TEST(TimestampStatus, AwaitingAndApplying) {
    NotarisationModel base;
    base.fileHash = base.id = std::string(64, 'a');
    base.txid = std::string(43, 'x');
    base.status = NotarisationStatus::anchored;
    base.timestampedAt = "earlier";
    base.tsCertificatePdfB64 = "pdf";

    struct Awaiting {
        std::optional<std::string> txid;
        std::optional<std::string> status;
        bool awaiting;
    };
    // A record waits when it has a txid that is not empty and its status is anything but exactly
    // "ok". No status at all and "OK" in capitals therefore both count as waiting.
    for (const auto& c : {Awaiting{std::nullopt, std::nullopt, false}, Awaiting{"", std::nullopt, false},
                          Awaiting{std::string(43, 'x'), "ok", false}, Awaiting{std::string(43, 'x'), std::nullopt, true},
                          Awaiting{std::string(43, 'x'), "pending", true}, Awaiting{std::string(43, 'x'), "OK", true}}) {
        NotarisationModel m = base;
        m.txid = c.txid;
        m.timestampStatus = c.status;
        EXPECT_EQ(NotarisationRepository::awaitingQualifiedTimestamp(m), c.awaiting)
            << c.txid.value_or("<none>") << " " << c.status.value_or("<none>");
    }

    const auto okReply = nlohmann::json{{"timestampStatus", "ok"}, {"tsSignatureB64", "dG9rZW4="}};
    // Replies that change nothing: one that is no object, one still pending, and those where the
    // status "ok" or a non-empty text as signature is missing. Both are needed before a time-stamp
    // counts as received.
    for (const auto& reply : {nlohmann::json::array(), nlohmann::json{{"timestampStatus", "pending"}},
                              nlohmann::json{{"timestampStatus", "ok"}, {"tsSignatureB64", ""}},
                              nlohmann::json{{"timestampStatus", "ok"}, {"tsSignatureB64", 5}},
                              nlohmann::json{{"tsSignatureB64", "dG9rZW4="}}}) {
        EXPECT_FALSE(NotarisationRepository::applyTimestampStatus(base, reply)) << reply.dump();
    }
    NotarisationModel done = base;
    done.timestampStatus = "ok";
    // A record that already has its time-stamp is not updated again, even by a complete reply.
    EXPECT_FALSE(NotarisationRepository::applyTimestampStatus(done, okReply));

    const auto applied = NotarisationRepository::applyTimestampStatus(base, okReply);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->tsSignatureB64, "dG9rZW4=");
    EXPECT_EQ(applied->timestampStatus, "ok");
    EXPECT_EQ(applied->timestampedAt, "earlier"); // absent in the reply: kept
    EXPECT_EQ(applied->tsCertificatePdfB64, "pdf");

    nlohmann::json full = okReply;
    full["timestampedAt"] = "now";
    full["tsaProvider"] = "TSA";
    full["timestampAddendumTxid"] = std::string(43, 'y');
    const auto filled = NotarisationRepository::applyTimestampStatus(base, full);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->timestampedAt, "now");
    EXPECT_EQ(filled->tsaProvider, "TSA");
    EXPECT_EQ(filled->timestampAddendumTxid, std::string(43, 'y'));

    // A malformed addendum id is dropped rather than stored in a record the list could no longer read.
    full["timestampAddendumTxid"] = "short";
    // Only the malformed id is left out; the call still returns an updated record.
    EXPECT_FALSE(NotarisationRepository::applyTimestampStatus(base, full)->timestampAddendumTxid);
    full["tsaProvider"] = 7;
    // A provider of the wrong type throws here, unlike in an anchoring reply, where it is ignored.
    // Nothing paid is at stake in a catch-up: the record stays as it is and can be asked about
    // again.
    EXPECT_THROW(NotarisationRepository::applyTimestampStatus(base, full), JsonTypeError);
}

} // namespace
} // namespace tw
