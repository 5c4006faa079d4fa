#include "ConstatTestSupport.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/config/Environment.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "core/i18n/Translator.h"
#include "features/security/data/archive/ZipArchive.h"
#include "support/StandinSuite.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::await;

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
// Has the shape of an Arweave transaction id, 43 base64url characters, so it passes the format
// check and the request is really sent.
constexpr const char* kTxid = "Vq3vT9kLmN2pR7sW4yZ1aB6cD8eF0gH5jK3lM9nP2qR";

std::string tr(const char* key, const TranslationArgs& args = {}) {
    return translate(QString::fromUtf8(key), args).toStdString();
}

std::string networkError(const std::string& e) {
    return tr(WebConstatService::kNetworkErrorKey, {{QStringLiteral("e"), QString::fromStdString(e)}});
}

std::string sha256Hex(const Bytes& data) {
    const Sha256Digest d = sha256(data);
    return hexEncode(d.data(), d.size());
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the detour through unsigned
    // char. Digits in the hex text stay as they are.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One signed archive: its bytes, fingerprint and signature by a key.
struct Signed {
    Bytes archive;
    std::string hash;
    std::string signature;
    std::string publicKey;
};

// The bytes are random and not a real encrypted archive, which is enough because verification only
// hashes them. Two calls give two fingerprints, and the signature covers the decoded 32 bytes, as
// in a real sealing.
Signed makeSigned(const PqcSigningKey& key, std::size_t size) {
    Signed s;
    s.archive = secureRandomBytes(size);
    s.hash = sha256Hex(s.archive);
    s.signature = key.sign(*hexDecode(s.hash));
    s.publicKey = key.publicKey();
    return s;
}

class ConstatVerificationTest : public test::StandinSuite {
protected:
    static void SetUpTestSuite() {
        StandinSuite::SetUpTestSuite();
        Translator::instance().load(QStringLiteral("fr"));
        // Deriving a key is done once per suite. ConstatPackageTest inherits this set-up and runs
        // as a suite of its own, so both pointers are filled again after the first suite has
        // deleted its keys.
        key_ = new PqcSigningKey(PqcService().deriveSigningKey(kPhrase));
        otherKey_ = new PqcSigningKey(PqcService().deriveSigningKey(kOtherPhrase));
    }
    static void TearDownTestSuite() {
        delete key_;
        delete otherKey_;
        StandinSuite::TearDownTestSuite();
    }
    void SetUp() override {
        StandinSuite::SetUp();
        Environment::instance().loadFromText(std::string(kArweaveDataGatewaySetting) + "=" + standin_->baseUrl() + "\n");
        mine = makeSigned(*key_, 3000);
    }
    void TearDown() override {
        Environment::instance().resetForTesting();
        StandinSuite::TearDown();
    }

    // The record as the app would hold it after anchoring, fully consistent with `mine`. It is
    // passed straight to the service and not stored, so a test may alter its copy freely.
    WebConstatModel record() const {
        WebConstatModel m;
        m.id = m.fileHash = mine.hash;
        m.title = "Constat";
        m.timestamp = parseConstatTime("2026-12-18T08:00:00.000Z");
        m.status = WebConstatStatus::anchored;
        m.txid = kTxid;
        m.signature = mine.signature;
        m.publicKey = mine.publicKey;
        m.pqcAlgorithm = "ML-DSA-87";
        return m;
    }
    // The gateway's document for the transaction, as the backend writes it.
    nlohmann::json document(const Signed& s, bool withArchive) const {
        nlohmann::json d = {{"fileHash", s.hash}, {"signature", s.signature}, {"publicKey", s.publicKey},
                            {"pqc_algorithm", "ML-DSA-87"}};
        if (withArchive) d["fileBytesB64"] = base64Encode(s.archive);
        return d;
    }
    void gatewayAnswers(int status, const nlohmann::json& body, const char* contentType = nullptr) {
        nlohmann::json rule = {{"method", "GET"}, {"path", std::string("/raw/") + kTxid}, {"status", status}, {"body", body}};
        if (contentType) rule["contentType"] = contentType;
        standin_->script(rule);
    }
    int gatewayRequests() {
        int n = 0;
        // rfind with position 0 tests for the prefix, so a request for any transaction counts, not
        // only one for kTxid.
        for (const auto& r : standin_->requests()) n += r.value("path", "").rfind("/raw/", 0) == 0;
        return n;
    }
    std::unique_ptr<WebConstatService> service(WebConstatService::Options options = {}) {
        // This fixed time reappears as verifiedAt in results and as created_at in the package
        // manifest.
        if (!options.now) options.now = [] { return parseConstatTime("2026-12-18T09:00:00.000Z"); };
        return bench.service(standin_->baseUrl(), std::move(options));
    }

    static inline PqcSigningKey* key_ = nullptr;
    static inline PqcSigningKey* otherKey_ = nullptr;
    test::ConstatBench bench;
    Signed mine;
};

struct Expected {
    bool found;
    bool hash;
    bool signature;
    std::optional<std::string> error; // exactly, or the network text's start when `networkText`
    bool networkText = false;
};

TEST_F(ConstatVerificationTest, GatewayAnswerTable) {
    const Signed other = makeSigned(*key_, 2000);           // another archive, same signer
    const Signed stranger = makeSigned(*otherKey_, 3000);   // another signer
    nlohmann::json forged = document(stranger, false);      // the right fingerprint, someone else's key
    forged["fileHash"] = mine.hash;
    // The signature does match the key inside this document. Expecting signatureValid to be false
    // therefore shows that agreement within the document is not enough: the record's own key
    // counts.
    forged["signature"] = otherKey_->sign(*hexDecode(mine.hash));
    nlohmann::json wrongSignature = document(mine, false);
    // A genuine signature by the right key, but over another archive's fingerprint.
    wrongSignature["signature"] = key_->sign(*hexDecode(other.hash));
    nlohmann::json numericAlgorithm = document(mine, false);
    numericAlgorithm["pqc_algorithm"] = 87;
    nlohmann::json numericHash = document(mine, false);
    numericHash["fileHash"] = 12;
    nlohmann::json badBase64 = document(mine, false);
    badBase64["fileBytesB64"] = "AA!A";
    nlohmann::json upperHash = document(mine, true);
    upperHash["fileHash"] = upper(mine.hash);
    nlohmann::json archiveOfAnother = document(mine, false);
    // The document claims the right fingerprint but carries other bytes. The hash check must fail
    // on the bytes themselves, while the signature, which covers the fingerprint, still holds.
    archiveOfAnother["fileBytesB64"] = base64Encode(other.archive);
    nlohmann::json nullArchive = document(mine, false);
    nullArchive["fileBytesB64"] = nullptr;
    nlohmann::json noAlgorithm = document(mine, true);
    // The algorithm is looked for in the document, then in the record. The table uses this body
    // twice: with the record's ML-DSA-87 the signature verifies, and with neither present the
    // fallback does not.
    noAlgorithm.erase("pqc_algorithm");
    nlohmann::json nullKeys = {{"fileHash", nullptr}, {"signature", nullptr}, {"publicKey", nullptr}};

    struct Case {
        const char* name;
        int status; // 0: no script, the stand-in's own answer (no such transaction)
        nlohmann::json body;
        Expected expected;
        bool recordWithoutAlgorithm = false;
    };
    const std::string http500 = tr(WebConstatService::kGatewayHttpKey, {{QStringLiteral("statusCode"), QStringLiteral("500")}});
    // Wrong types are not all treated alike: a number as fileHash or undecodable base64 ends the
    // check as a network error with nothing found, while a number as pqc_algorithm only makes the
    // signature invalid. Missing or null keys still count as a document found, with both checks
    // failing.
    const std::vector<Case> cases = {
        {"404", 0, {}, {false, false, false, tr(WebConstatService::kTxNotFoundKey)}},
        {"500", 500, {{"error", "down"}}, {false, false, false, http500}},
        {"not JSON", 200, "<html>Bad gateway</html>", {false, false, false, networkError(""), true}},
        {"fileHash a number", 200, numericHash, {false, false, false, networkError(""), true}},
        {"bad base64", 200, badBase64, {false, false, false, networkError(""), true}},
        {"pqc_algorithm a number", 200, numericAlgorithm, {true, true, false, std::nullopt}},
        {"signature of other bytes", 200, wrongSignature, {true, true, false, std::nullopt}},
        {"empty document", 200, nlohmann::json::object(), {true, false, false, std::nullopt}},
        {"null keys", 200, nullKeys, {true, false, false, std::nullopt}},
        {"another archive's own document", 200, document(other, true), {true, false, false, std::nullopt}},
        {"another signer's key", 200, forged, {true, true, false, std::nullopt}},
        {"archive of another fingerprint", 200, archiveOfAnother, {true, false, true, std::nullopt}},
        {"upper-case fingerprint", 200, upperHash, {true, true, true, std::nullopt}},
        {"record's algorithm when the document has none", 200, noAlgorithm, {true, true, true, std::nullopt}},
        {"legacy only when neither has one", 200, noAlgorithm, {true, true, false, std::nullopt}, true},
        {"null archive is no archive", 200, nullArchive, {true, true, true, std::nullopt}},
        {"valid proof-only", 200, document(mine, false), {true, true, true, std::nullopt}},
        {"valid full", 200, document(mine, true), {true, true, true, std::nullopt}},
    };
    auto s = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin_->clearScripts();
        // Cleared for each case so that the count at the end must be exactly 1: no answer, not
        // even the 500, may lead to a second request.
        standin_->clearRequests();
        if (c.status != 0) gatewayAnswers(c.status, c.body, c.body.is_string() ? "text/html" : nullptr);
        WebConstatModel r = record();
        if (c.recordWithoutAlgorithm) r.pqcAlgorithm.reset();
        const ConstatVerificationResult result = await(s->verifyConstatIntegrity(r));
        EXPECT_EQ(result.arweaveFound, c.expected.found);
        EXPECT_EQ(result.hashValid, c.expected.hash);
        EXPECT_EQ(result.signatureValid, c.expected.signature);
        // The text after the prefix comes from the parser or decoder, so only the start is
        // compared, plus the fact that something follows it. Such a case must set `error`, because
        // it is dereferenced here.
        if (c.expected.networkText) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->rfind(*c.expected.error, 0), 0u) << *result.error;
            EXPECT_GT(result.error->size(), c.expected.error->size()) << "the failure's own text follows";
        } else {
            EXPECT_EQ(result.error, c.expected.error);
        }
        EXPECT_EQ(result.verifiedAt, parseConstatTime("2026-12-18T09:00:00.000Z"));
        EXPECT_EQ(gatewayRequests(), 1);
    }
}

TEST_F(ConstatVerificationTest, DraftAndRefusedTxidEndWithoutARequest) {
    auto s = service();
    WebConstatModel draft = record();
    draft.status = WebConstatStatus::draft;
    draft.txid.reset();
    ConstatVerificationResult r = await(s->verifyConstatIntegrity(draft));
    EXPECT_FALSE(r.arweaveFound || r.hashValid || r.signatureValid);
    EXPECT_EQ(r.error, tr(WebConstatService::kNotAnchoredKey));
    // An empty id is treated like an absent one and gives the "not anchored" text, not the
    // "invalid id" text.
    draft.txid = "";
    EXPECT_EQ(await(s->verifyConstatIntegrity(draft)).error, tr(WebConstatService::kNotAnchoredKey));

    // The last id has the right length of 43, but its slash is outside the base64url alphabet and
    // would add a path segment after /raw/. Length alone is therefore not a sufficient check.
    for (const char* txid : {"../../admin", "short", "Vq3vT9kLmN2pR7sW4yZ1aB6cD8eF0gH5jK3lM9nP2q/"}) {
        SCOPED_TRACE(txid);
        WebConstatModel odd = record();
        odd.txid = txid;
        r = await(s->verifyConstatIntegrity(odd));
        EXPECT_FALSE(r.arweaveFound || r.hashValid || r.signatureValid);
        EXPECT_EQ(r.error, tr(kInvalidTxidKey));
    }
    EXPECT_EQ(gatewayRequests(), 0);
}

TEST_F(ConstatVerificationTest, SilentGatewayEndsAsANetworkError) {
    WebConstatService::Options options;
    // Shortened to 300 ms so the test ends soon, since the scripted answer never comes by itself.
    options.verifyStallTimeout = std::chrono::milliseconds(300);
    auto s = service(options);
    standin_->script({{"method", "GET"}, {"path", std::string("/raw/") + kTxid}, {"hang", true}});
    const ConstatVerificationResult r = await(s->verifyConstatIntegrity(record()));
    // Released before the assertions, because a failing ASSERT leaves the test and would skip
    // this.
    standin_->release();
    EXPECT_FALSE(r.arweaveFound || r.hashValid || r.signatureValid);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->rfind(networkError(""), 0), 0u) << *r.error;
}

TEST_F(ConstatVerificationTest, PackageNameTable) {
    const std::string hash = "3fa9c2e1" + std::string(56, '0');
    // Characters other than ASCII letters, digits, hyphen, underscore and whitespace are dropped
    // first, then each run of whitespace becomes one underscore. "12/03 – élection" turns into
    // "1203", two spaces and "lection", hence "1203_lection"; the other order would give two
    // underscores. Ends are not trimmed, and an empty result leaves the two fixed underscores side
    // by side. The first eight characters of the hash follow.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Constat du 12/03 – élection", "Tarnwick_Constat_Constat_du_1203_lection_3fa9c2e1.zip"},
        {"Page d'accueil (mai)", "Tarnwick_Constat_Page_daccueil_mai_3fa9c2e1.zip"},
        {"éàü€", "Tarnwick_Constat__3fa9c2e1.zip"},
        {"", "Tarnwick_Constat__3fa9c2e1.zip"},
        {"  a\t\n b  ", "Tarnwick_Constat__a_b__3fa9c2e1.zip"},
        {"../../etc/passwd", "Tarnwick_Constat_etcpasswd_3fa9c2e1.zip"},
        {"Prix_2026-v2", "Tarnwick_Constat_Prix_2026-v2_3fa9c2e1.zip"},
        {"Отчёт 5", "Tarnwick_Constat__5_3fa9c2e1.zip"},
    };
    for (const auto& [title, name] : cases) {
        EXPECT_EQ(WebConstatService::proofPackageName(title, hash), name) << title;
    }
}

class ConstatPackageTest : public ConstatVerificationTest {};

std::vector<std::string> keysOf(const nlohmann::ordered_json& json) {
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    return keys;
}

TEST_F(ConstatPackageTest, EntriesAndManifestWithAndWithoutToken) {
    auto s = service();
    const Bytes token = secureRandomBytes(700);
    WebConstatModel r = record();
    r.auditReport = {"203.0.113.7", -12, true, "linux Test 1.0", "2026-12-18T07:59:00.000Z"};
    r.tsSignatureB64 = base64Encode(token);
    r.timestampedAt = "2026-12-18T08:00:01Z";
    r.tsaProvider = "Test TSA";
    r.timestampStatus = "ok";
    // Nothing was sealed here, so the encrypted archive is put where the service looks for it.
    test::writeFile(s->cacheFileFor(r.fileHash), mine.archive);

    const std::vector<std::string> manifestKeys = {
        "tarnwick_version", "type", "created_at", "fileHash", "txid", "title", "timestamp", "publicKey",
        "signature", "tsaProvider", "timestampedAt", "timestampStatus", "tsSignatureB64", "auditReport", "note"};
    {
        const DecodedZip zip = decodeZip(await(s->buildConstatProofEnvelope(r)));
        ASSERT_EQ(zip.entries.size(), 3u);
        EXPECT_EQ(zip.entries[0].name, "archive_chiffree.bin");
        EXPECT_EQ(zip.entries[0].data, mine.archive);
        EXPECT_EQ(zip.entries[1].name, "jeton_horodatage_eidas.tsr");
        // The token is stored as decoded bytes, ready for other tools, while the manifest repeats
        // it as base64.
        EXPECT_EQ(zip.entries[1].data, token);
        EXPECT_EQ(zip.entries[2].name, "manifeste_preuve.json");
        const auto m = nlohmann::ordered_json::parse(zip.entries[2].data);
        EXPECT_EQ(keysOf(m), manifestKeys);
        EXPECT_EQ(m["tarnwick_version"], "1.0");
        EXPECT_EQ(m["type"], "constat_web_nf_z67_147");
        // Creation time is the service clock, 09:00, and not the record's own 08:00, which is
        // checked under "timestamp".
        EXPECT_EQ(m["created_at"], "2026-12-18T09:00:00.000Z");
        EXPECT_EQ(m["fileHash"], r.fileHash);
        EXPECT_EQ(m["txid"], kTxid);
        EXPECT_EQ(m["timestamp"], "2026-12-18T08:00:00.000Z");
        EXPECT_EQ(m["publicKey"], r.publicKey);
        EXPECT_EQ(m["signature"], r.signature);
        EXPECT_EQ(m["tsaProvider"], "Test TSA");
        EXPECT_EQ(m["timestampedAt"], "2026-12-18T08:00:01Z");
        EXPECT_EQ(m["timestampStatus"], "ok");
        EXPECT_EQ(m["tsSignatureB64"], *r.tsSignatureB64);
        EXPECT_EQ(m["auditReport"], r.auditReport.toJson());
        EXPECT_EQ(m["note"], tr(WebConstatService::kPackageNoteKey));
    }
    r.tsSignatureB64.reset();
    r.timestampedAt.reset();
    r.tsaProvider.reset();
    r.timestampStatus.reset();
    // A record without a txid can still be packaged; being anchored is not a condition.
    r.txid.reset();
    {
        const DecodedZip zip = decodeZip(await(s->buildConstatProofEnvelope(r)));
        ASSERT_EQ(zip.entries.size(), 2u);
        EXPECT_EQ(zip.entries[0].name, "archive_chiffree.bin");
        EXPECT_EQ(zip.entries[1].name, "manifeste_preuve.json");
        const auto m = nlohmann::ordered_json::parse(zip.entries[1].data);
        // The fifteen keys stay, in the same order, when values are absent: they become null
        // instead of disappearing. Only the token's ZIP entry is left out.
        EXPECT_EQ(keysOf(m), manifestKeys);
        for (const char* k : {"txid", "tsaProvider", "timestampedAt", "timestampStatus", "tsSignatureB64"}) {
            EXPECT_TRUE(m[k].is_null()) << k;
        }
    }
}

TEST_F(ConstatPackageTest, MissingCacheFailsWithTheShortFingerprint) {
    auto s = service();
    try {
        // record() has no file in the fresh documents folder. The message shows only eight
        // characters of the fingerprint, enough to recognise it.
        await(s->buildConstatProofEnvelope(record()));
        FAIL() << "no failure";
    } catch (const WebConstatError& e) {
        EXPECT_EQ(e.key(), WebConstatService::kPackageArchiveMissingKey);
        EXPECT_EQ(e.translated().toStdString(),
                  tr(WebConstatService::kPackageArchiveMissingKey,
                     {{QStringLiteral("fileHash"), QString::fromStdString(mine.hash.substr(0, 8))}}));
    }
}

// A real sealing, anchored with its whole archive, then checked against the
// stand-in's gateway and packaged with the authority's token.
TEST_F(ConstatPackageTest, SealedCaptureVerifiesAndPackages) {
    *bench.user = FixedCurrentUser("alice", standin_->issueIdToken("alice"));
    standin_->control("PUT", "/__standin/anchor-full/reply", {{"form", "none"}});
    auto s = service();
    const auto shot = bench.docs / "web_constat_screenshot_1_p.png";
    test::writeFile(shot, Bytes(1200, 7));
    const ConstatAuditReport audit{"203.0.113.7", 4, false, "linux Test 1.0", "2026-12-18T08:59:00.000Z"};
    const WebConstatModel sealed = await(s->finalizeConstat(
        audit, {{"https://example.org/", shot.string(), "<html></html>", "93.184.216.34", "2026-12-18T08:59:30.000Z"}},
        "mot de passe", kPhrase, "Offre"));
    ASSERT_EQ(sealed.status, WebConstatStatus::anchored);
    const ConstatVerificationResult r = await(s->verifyConstatIntegrity(sealed));
    EXPECT_TRUE(r.arweaveFound);
    EXPECT_TRUE(r.hashValid);
    EXPECT_TRUE(r.signatureValid);
    EXPECT_FALSE(r.error);

    ASSERT_TRUE(sealed.tsSignatureB64);
    const DecodedZip zip = decodeZip(await(s->buildConstatProofEnvelope(sealed)));
    ASSERT_EQ(zip.entries.size(), 3u);
    // Hashing the packaged archive gives the sealed fingerprint again, so the package holds the
    // cached file unchanged.
    EXPECT_EQ(sha256Hex(zip.entries[0].data), sealed.fileHash);
    EXPECT_EQ(zip.entries[1].data, *base64Decode(*sealed.tsSignatureB64));
}

// A screen opened on a draft before its anchoring holds a stale copy; the
// stored record decides, so nothing is sent (and paid) twice, even when the
// cache file is gone by then.
TEST_F(ConstatPackageTest, ReanchoringAStaleDraftAlreadyAnchoredSendsNothing) {
    *bench.user = FixedCurrentUser("alice", standin_->issueIdToken("alice"));
    standin_->control("PUT", "/__standin/anchor-full/reply", {{"form", "jsonMessage"}});
    auto s = service();
    const ConstatAuditReport audit{"203.0.113.7", 4, false, "linux Test 1.0", "2026-12-18T08:59:00.000Z"};
    // An empty capture list is accepted too. The backend's refusal leaves the draft, and the reply
    // form is used up by it, so the next call anchors.
    const WebConstatModel draft = await(s->finalizeConstat(audit, {}, "mot de passe", kPhrase, "Brouillon"));
    ASSERT_EQ(draft.status, WebConstatStatus::draft);
    const WebConstatModel anchored = await(s->reanchorConstat(draft));
    ASSERT_EQ(anchored.status, WebConstatStatus::anchored);

    standin_->clearRequests();
    EXPECT_EQ(await(s->reanchorConstat(draft)), anchored);
    // The stored record has to be consulted before the cache file is opened; otherwise this call
    // would fail with the missing-cache error.
    std::filesystem::remove(s->cacheFileFor(draft.fileHash));
    EXPECT_EQ(await(s->reanchorConstat(draft)), anchored);
    int sent = 0;
    for (const auto& q : standin_->requests()) sent += q.value("path", "") == "/anchor-full";
    EXPECT_EQ(sent, 0);
}

} // namespace
} // namespace tw
