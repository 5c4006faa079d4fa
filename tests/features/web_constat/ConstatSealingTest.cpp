#include "ConstatTestSupport.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/i18n/Translator.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/archive/ZipArchive.h"
#include "support/StandinSuite.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono;
using test::await;

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kPassword = "mot de passe 🔒";

// Looks the text up when called, in the language loaded at that moment, so expected messages
// follow the translations instead of being copied into the tests.
std::string tr(const char* key, const TranslationArgs& args = {}) {
    return translate(QString::fromUtf8(key), args).toStdString();
}

// Returns the keys in document order, which ordered_json keeps. A plain nlohmann::json would sort
// them, and a changed manifest order would go unnoticed.
std::vector<std::string> keysOf(const nlohmann::ordered_json& json) {
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    return keys;
}

class ConstatSealingTest : public test::StandinSuite {
protected:
    static void SetUpTestSuite() {
        StandinSuite::SetUpTestSuite();
        // The Translator is one shared instance, read by tr() here, so the language is fixed
        // before any test compares texts.
        Translator::instance().load(QStringLiteral("fr"));
    }

    test::ConstatBench bench;
    // Its time is one minute before the service clock's 15:07:00, which shows where a field comes
    // from: the request description carries 15:06:00 from here, the manifest timestamp carries the
    // clock.
    ConstatAuditReport audit{"203.0.113.7", -12, false, "linux Test 1.0", "2025-06-15T15:06:00.000Z"};

    void SetUp() override {
        StandinSuite::SetUp();
        // Tests that expect an anchoring without choosing a reply form rely on this starting
        // state.
        standin_->control("PUT", "/__standin/anchor-full/reply", {{"form", "none"}});
        signIn();
    }

    // Assigns into the shared user object instead of replacing the pointer, so a service that
    // already exists sees the change. That is what lets a test sign out between two calls on the
    // same service.
    void signIn() { *bench.user = FixedCurrentUser("alice", standin_->issueIdToken("alice")); }
    void signOut() { *bench.user = FixedCurrentUser(); }
    // A form covers one answer: after "emptyTxid" has been served, the re-anchoring test succeeds
    // on its next call without setting another form.
    void nextReply(const char* form) { standin_->control("PUT", "/__standin/anchor-full/reply", {{"form", form}}); }

    // Fixes the clock unless the test brings its own, because the manifest timestamp and the
    // uploaded file name are both compared exactly.
    std::unique_ptr<WebConstatService> service(WebConstatService::Options options = {}) {
        if (!options.now) options.now = [] { return parseConstatTime("2025-06-15T15:07:00.123456Z"); };
        return bench.service(standin_->baseUrl(), std::move(options));
    }

    // Writes one picture per page, with length and content tied to the index: page 2 is 1002 bytes
    // of value 2, so mixed-up pictures would show. The index is also the last digit of the capture
    // time's seconds, so count must not go above 10.
    std::vector<CapturedPage> pages(int count) {
        std::vector<CapturedPage> out;
        for (int i = 0; i < count; ++i) {
            const auto path = bench.docs / ("web_constat_screenshot_" + std::to_string(i) + "_p.png");
            test::writeFile(path, Bytes(1000 + i, static_cast<std::uint8_t>(i)));
            out.push_back({"https://example.org/" + std::to_string(i), path.string(),
                           "<html><body>Page " + std::to_string(i) + " — é</body></html>", "93.184.216.34",
                           "2025-06-15T15:06:3" + std::to_string(i) + ".000Z"});
        }
        return out;
    }

    WebConstatModel seal(WebConstatService& s, const std::vector<CapturedPage>& captures) {
        return await(s.finalizeConstat(audit, captures, kPassword, kPhrase, "Constat d'essai"));
    }

    // Each comparison adds 0 or 1, so this counts the requests to the anchoring path since the log
    // was last cleared and ignores other traffic.
    int anchorRequests() {
        int n = 0;
        for (const auto& r : standin_->requests()) n += r.value("path", "") == "/anchor-full";
        return n;
    }
};

TEST_F(ConstatSealingTest, RealCaptureIsAnchoredDecryptsWithTheArchiveReaderAndItsSignatureVerifies) {
    auto s = service();
    auto captures = pages(3);
    // The archive then skips this picture but keeps the others' numbers, so capture_2.png follows
    // capture_0.png. The manifest and the record still list three captures.
    std::filesystem::remove(captures[1].screenshotPath); // gone before sealing
    const WebConstatModel r = seal(*s, captures);

    EXPECT_EQ(r.status, WebConstatStatus::anchored);
    ASSERT_TRUE(r.txid);
    EXPECT_TRUE(isValidTxid(*r.txid));
    EXPECT_EQ(r.id, r.fileHash);
    EXPECT_FALSE(r.anchorError);
    EXPECT_EQ(r.timestampStatus, "ok");
    EXPECT_EQ(r.pqcAlgorithm, "ML-DSA-87");
    EXPECT_EQ(r.captures, captures);

    const Bytes cached = test::readFile(bench.docs / ("web_constat_" + r.fileHash + ".bin"));
    // The fingerprint is taken over the encrypted file as cached, not over the ZIP inside it, and
    // it also forms the file's name and the record's id.
    EXPECT_EQ(sha256FileHex(bench.docs / ("web_constat_" + r.fileHash + ".bin")), r.fileHash);
    const Bytes zip = await(ArchiveCryptoService().decryptArchiveWithPassword(cached, kPassword));
    const DecodedZip decoded = decodeZip(zip);
    ASSERT_EQ(decoded.entries.size(), 3u);
    EXPECT_EQ(decoded.entries[0].name, "constat.json");
    EXPECT_EQ(decoded.entries[1].name, "screenshots/capture_0.png");
    EXPECT_EQ(decoded.entries[2].name, "screenshots/capture_2.png");
    EXPECT_EQ(decoded.entries[2].data, test::readFile(captures[2].screenshotPath));

    const auto manifest = nlohmann::ordered_json::parse(decoded.entries[0].data);
    EXPECT_EQ(keysOf(manifest), (std::vector<std::string>{"title", "timestamp", "norm", "auditReport", "captures"}));
    EXPECT_EQ(manifest["timestamp"], "2025-06-15T15:07:00.123456Z");
    EXPECT_EQ(manifest["norm"], "AFNOR NF Z67-147");
    EXPECT_EQ(manifest["auditReport"], audit.toJson());
    ASSERT_EQ(manifest["captures"].size(), 3u);
    // The local screenshot path is not among these keys: it stays in the record and does not enter
    // the sealed manifest.
    EXPECT_EQ(keysOf(manifest["captures"][0]), (std::vector<std::string>{"url", "dnsResult", "capturedAt", "htmlSource"}));
    EXPECT_EQ(manifest["captures"][1]["htmlSource"], captures[1].htmlSource);
    const std::string text(decoded.entries[0].data.begin(), decoded.entries[0].data.end());
    EXPECT_NE(text.find("— é"), std::string::npos); // UTF-8 as itself, not escaped

    const Bytes hash = *hexDecode(r.fileHash);
    ASSERT_EQ(hash.size(), 32u);
    // The signature covers the 32 decoded bytes of the fingerprint. The next check passes its 64
    // hex characters instead and must fail, which pins down the form that gets signed.
    EXPECT_TRUE(PqcService().verify("ML-DSA-87", hash, r.publicKey, r.signature));
    EXPECT_FALSE(PqcService().verify("ML-DSA-87", Bytes(r.fileHash.begin(), r.fileHash.end()), r.publicKey, r.signature));

    // The request, and the gateway's document under the key its readers use.
    const auto requests = standin_->requests();
    const auto sent = std::find_if(requests.begin(), requests.end(),
                                   [](const auto& q) { return q.value("path", "") == "/anchor-full"; });
    ASSERT_NE(sent, requests.end());
    const auto& body = (*sent)["body"];
    // The number is the service clock in milliseconds since 1970: 15:07:00.123456 on that day is
    // 1750000020 seconds and 123 ms, with the remaining 456 microseconds dropped.
    EXPECT_EQ(body["fileName"], "web_constat_1750000020123.bin");
    EXPECT_EQ(body["description"], "Constat Web NF Z67-147 — 2025-06-15T15:06:00.000Z");
    EXPECT_EQ(body["title"], "Constat d'essai");
    EXPECT_EQ(body["pqcAlgorithm"], "ML-DSA-87");
    const auto raw = standin_->control("GET", "/raw/" + *r.txid);
    EXPECT_EQ(raw["pqc_algorithm"], "ML-DSA-87");
    EXPECT_EQ(raw["fileHash"], r.fileHash);

    const auto list = s->getLocalConstats();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], r);
    // The storage key ends with the user's id, so each account has its own list.
    ASSERT_TRUE(bench.storage->readSecureData("local_web_constats_alice"));
}

TEST_F(ConstatSealingTest, ArchiveAboveTheInMemoryLimitIsEncodedWhileSent) {
    WebConstatService::Options options;
    // Lowered to 1024 bytes so that four small pages are enough. The base64 the gateway holds must
    // still equal a plain encoding of the cached file, so splitting the input into pieces must not
    // put padding in the middle.
    options.inMemoryBodyLimit = 1024;
    auto s = service(std::move(options));
    const WebConstatModel r = seal(*s, pages(4));
    EXPECT_EQ(r.status, WebConstatStatus::anchored);
    const auto raw = standin_->control("GET", "/raw/" + r.txid.value_or(""));
    const Bytes cached = test::readFile(bench.docs / ("web_constat_" + r.fileHash + ".bin"));
    EXPECT_EQ(raw["fileBytesB64"], base64Encode(cached));
}

TEST_F(ConstatSealingTest, BackendAnswerTable) {
    struct Case {
        const char* form;
        WebConstatStatus status;
        bool txid;
        std::function<std::string()> error; // empty: none
        std::optional<std::string> tsSignature;
        bool timestampedAt;
    };
    // A missing or malformed txid leaves a draft but keeps the timestamp token that came with it.
    // For a failed request the backend's own message is used alone if there is one; otherwise the
    // text is built from the status code, plus the body when the answer is not JSON.
    const std::vector<Case> cases = {
        {"emptyTxid", WebConstatStatus::draft, false,
         [] { return tr("ui.web_constat_service.backend_txid_manquant_dans_la"); }, "AAAA", true},
        {"invalidTxid", WebConstatStatus::draft, false,
         [] { return tr("ui.web_constat_service.backend_txid_manquant_dans_la"); }, "AAAA", true},
        {"nonStringField", WebConstatStatus::anchored, true, nullptr, "AAAA", false},
        {"html500", WebConstatStatus::draft, false,
         [] {
             return tr("ui.web_constat_service.erreur_backend_2",
                       {{"statusCode", "500"}, {"body", "<html><body><h1>Internal Server Error</h1></body></html>"}});
         },
         std::nullopt, false},
        {"jsonMessage", WebConstatStatus::draft, false, [] { return std::string("Crédits insuffisants"); }, std::nullopt,
         false},
        {"jsonNoMessage", WebConstatStatus::draft, false,
         [] { return tr("ui.web_constat_service.erreur_backend", {{"statusCode", "500"}}); }, std::nullopt, false},
    };
    auto s = service();
    int n = 0;
    for (const auto& c : cases) {
        nextReply(c.form);
        auto captures = pages(1);
        captures[0].htmlSource += std::to_string(++n); // a new archive each time
        const WebConstatModel r = seal(*s, captures);
        EXPECT_EQ(r.status, c.status) << c.form;
        EXPECT_EQ(r.txid.has_value(), c.txid) << c.form;
        // An empty function stands for "no error expected", so the comparison is then with nullopt
        // and not with an empty string.
        EXPECT_EQ(r.anchorError, c.error ? std::optional<std::string>(c.error()) : std::nullopt) << c.form;
        EXPECT_EQ(r.tsSignatureB64, c.tsSignature) << c.form;
        EXPECT_EQ(r.timestampedAt.has_value(), c.timestampedAt) << c.form;
        if (!c.timestampedAt) {
            EXPECT_FALSE(r.tsaProvider) << c.form;
            EXPECT_FALSE(r.timestampStatus) << c.form;
        }
    }
    // Each refused or accepted seal has left its own record; none replaced another.
    EXPECT_EQ(s->getLocalConstats().size(), cases.size());
}

TEST_F(ConstatSealingTest, NobodySignedInGivesASavedDraftAndSendsNothing) {
    signOut();
    auto s = service();
    const WebConstatModel r = seal(*s, pages(1));
    EXPECT_EQ(r.status, WebConstatStatus::draft);
    EXPECT_FALSE(r.txid);
    const std::string notSignedIn = tr("ui.web_constat_service.utilisateur_non_connecte");
    // The sign-in failure is reported inside the network error text, with "Exception: " in front
    // of it, so the two translations are nested here.
    EXPECT_EQ(r.anchorError, tr("ui.web_constat_service.erreur_reseau", {{"e", QString::fromStdString("Exception: " + notSignedIn)}}));
    EXPECT_EQ(anchorRequests(), 0);
    // Without a user the list is kept under the key with no suffix, so this draft does not land in
    // alice's list.
    ASSERT_TRUE(bench.storage->readSecureData("local_web_constats"));
    EXPECT_TRUE(std::filesystem::exists(bench.docs / ("web_constat_" + r.fileHash + ".bin")));
}

TEST_F(ConstatSealingTest, CacheThatCannotBeWrittenStopsBeforeAnythingIsSentOrSaved) {
    auto s = service();
    const auto captures = pages(1);
    // The pictures are written before the folder is swapped, since pages() needs a real folder.
    // Afterwards no path below bench.docs can be created, which makes the cache write fail.
    std::filesystem::rename(bench.docs, bench.dir / "docs-moved");
    test::writeFile(bench.docs, Bytes{1}); // the documents folder is now a file
    try {
        await(s->finalizeConstat(audit, captures, kPassword, kPhrase, "t"));
        FAIL() << "no failure";
    } catch (const WebConstatError& e) {
        EXPECT_EQ(e.key(), WebConstatService::kCacheWriteFailedKey);
    }
    EXPECT_EQ(anchorRequests(), 0);
    // The record must not exist either: a draft without its archive could not be anchored later.
    EXPECT_FALSE(bench.storage->readSecureData("local_web_constats_alice"));
}

TEST_F(ConstatSealingTest, BlankPhraseIsRefusedBeforeAnything) {
    auto s = service();
    try {
        await(s->finalizeConstat(audit, pages(1), kPassword, " \n\t", "t"));
        FAIL() << "no failure";
    } catch (const WebConstatError& e) {
        EXPECT_EQ(e.key(), WebConstatService::kMissingPhraseKey);
    }
    EXPECT_EQ(anchorRequests(), 0);
    // Only the pictures that pages() wrote may be there. An archive would be named web_constat_
    // plus its hash and would fail this prefix test.
    for (const auto& entry : std::filesystem::directory_iterator(bench.docs)) {
        EXPECT_EQ(entry.path().filename().string().rfind("web_constat_screenshot_", 0), 0u) << entry.path();
    }
}

TEST_F(ConstatSealingTest, ReanchoringADraftAnchorsItAndAnAnchoredRecordSendsNothing) {
    auto s = service();
    nextReply("jsonMessage");
    const WebConstatModel draft = seal(*s, pages(2));
    ASSERT_EQ(draft.status, WebConstatStatus::draft);

    nextReply("emptyTxid");
    try {
        await(s->reanchorConstat(draft));
        FAIL() << "no failure";
    } catch (const WebConstatError& e) {
        EXPECT_EQ(e.key(), WebConstatService::kNoTxidKey);
    }
    // A failed attempt throws and leaves the stored draft as it was, so it can be tried again.
    EXPECT_EQ(s->getLocalConstats()[0].status, WebConstatStatus::draft);

    const WebConstatModel anchored = await(s->reanchorConstat(draft));
    EXPECT_EQ(anchored.status, WebConstatStatus::anchored);
    ASSERT_TRUE(anchored.txid);
    EXPECT_FALSE(anchored.anchorError);
    EXPECT_EQ(anchored.timestampStatus, "ok");
    EXPECT_EQ(s->getLocalConstats()[0], anchored);
    EXPECT_EQ(s->getLocalConstats().size(), 1u);

    standin_->clearRequests();
    EXPECT_EQ(await(s->reanchorConstat(anchored)), anchored);
    // The status in the argument does not decide. The stored record, found again for this draft,
    // is already anchored and is returned.
    EXPECT_EQ(await(s->reanchorConstat(draft)), anchored); // a stale copy of the draft
    EXPECT_EQ(anchorRequests(), 0);
}

TEST_F(ConstatSealingTest, ReanchoringWithoutTheCacheFileFails) {
    auto s = service();
    nextReply("html500");
    const WebConstatModel draft = seal(*s, pages(1));
    std::filesystem::remove(bench.docs / ("web_constat_" + draft.fileHash + ".bin"));
    // Sealing has already sent one request; clearing the log leaves only what re-anchoring sends
    // to be counted.
    standin_->clearRequests();
    try {
        await(s->reanchorConstat(draft));
        FAIL() << "no failure";
    } catch (const WebConstatError& e) {
        EXPECT_EQ(e.key(), WebConstatService::kCacheMissingKey);
    }
    EXPECT_EQ(anchorRequests(), 0);
}

TEST_F(ConstatSealingTest, ReanchoringErrorsFollowTheMessageRule) {
    auto s = service();
    nextReply("jsonNoMessage");
    const WebConstatModel draft = seal(*s, pages(1));
    nextReply("jsonMessage");
    try {
        await(s->reanchorConstat(draft));
        FAIL() << "no failure";
    } catch (const WebConstatError& e) {
        // A message from the backend has no translation key, so key() is empty and translated()
        // hands the text over unchanged. Failures the service detects itself, such as the missing
        // user below, carry a key.
        EXPECT_TRUE(e.key().empty());
        EXPECT_EQ(e.translated().toStdString(), "Crédits insuffisants");
    }
    signOut();
    try {
        await(s->reanchorConstat(draft));
        FAIL() << "no failure";
    } catch (const WebConstatError& e) {
        EXPECT_EQ(e.key(), WebConstatService::kNotSignedInKey);
    }
}

} // namespace
} // namespace tw
