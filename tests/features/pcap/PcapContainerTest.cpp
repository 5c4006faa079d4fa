/*
 * Follows a notarisation record into a PCAP container and back. pcapInputFromProof gathers the
 * fields, buildPcapPayload or buildPcapFile turns them into CBOR, a callback signs, and
 * readPcapFile with verifyPcapFile checks the result. The container tests change one property of a
 * good record at a time and look at what is carried, left out or refused. The service tests add
 * the parts around it: the stored identity phrase, the encrypted archive in the cache, its
 * password, and the wiring through providers.
 */
#include "PcapTestSupport.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/crypto/pqc/MlDsa87.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/pcap/PcapContainer.h"
#include "features/pcap/PcapExportService.h"
#include "features/pcap/PcapProviders.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/notarise/HardwareSeal.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace tw {
namespace {

using test::anchoredPcapRecord;
using test::errorOf;

// A fixed time keeps the payloads repeatable and lets the created member be compared exactly.
constexpr const char* kCreated = "2026-12-17T21:04:05.123Z";

// Derived from the same phrase the signing callback uses in the layout test, so the key written to
// the file and the signature belong together. The phrase differs from the one the service tests
// start with.
Bytes exporterKey() { return *hexDecode(PqcService().deriveSigningKey(test::kPcapOtherPhrase).publicKey()); }

// The key is derived again on each call, which keeps the tests free of shared key state. The
// dereference relies on sign() returning valid hex.
Bytes signWith(const char* phrase, const Bytes& message) {
    return *hexDecode(PqcService().deriveSigningKey(phrase).sign(message));
}

// A telemetry envelope and the record's public seal describing it.
struct Sealed {
    Bytes telemetry = toBytes("capture telemetry");
    // The envelope holds the same bytes as the telemetry member, so the hash in the public seal
    // matches this telemetry and no other used here.
    HardwareSeal seal() const {
        HardwareSeal s;
        s.level = AssuranceLevel::n2;
        s.platform = "macos";
        s.securityLevel = SecurityLevel::tee;
        s.envelopeB64 = base64Encode(telemetry);
        s.keyId = "key-1";
        s.attestationB64 = base64Encode(toBytes("attestation"));
        s.assertionB64 = base64Encode(toBytes("assertion"));
        s.enrollmentChallengeB64 = base64Encode(toBytes("challenge"));
        s.degradedReason = "no_capture";
        return s;
    }
};

// Only the seal is added. The record's own assurance level stays N1 although the seal says N2, and
// the layout test relies on the two being separate.
NotarisationModel sealedRecord(const Sealed& sealed = {}) {
    NotarisationModel record = anchoredPcapRecord();
    record.hardwareSealPublicJson = pcapPublicJson(sealed.seal());
    return record;
}

// A token-like blob carrying the DigestInfo of `digest` inside other bytes.
Bytes tokenAround(const Sha256Digest& digest) {
    // The leading bytes repeat a fragment of the prefix, and one byte follows the digest. The
    // digest therefore sits neither at the start nor at the end, and a match on the fragment alone
    // would point to the wrong place.
    Bytes token = test::fromHex("3082aaaa0609608648");
    const Bytes prefix = test::fromHex("3031300d060960864801650304020105000420");
    token.insert(token.end(), prefix.begin(), prefix.end());
    token.insert(token.end(), digest.begin(), digest.end());
    token.push_back(0x18);
    return token;
}

// A timestamp member needs both the status "ok" and a token that is not empty. The cases below
// take away one of the two at a time.
NotarisationModel stampedRecord(const Bytes& token) {
    NotarisationModel record = anchoredPcapRecord();
    record.timestampStatus = "ok";
    record.tsSignatureB64 = base64Encode(token);
    record.timestampAddendumTxid = std::string(43, 'A');
    return record;
}

// Keeps the order of the entries, so comparing the result checks the key order as well as the set
// of keys. Integer keys are written as decimal text. The argument must be a map, since the pointer
// is used without a test.
std::vector<std::string> keysOf(const CborValue& map) {
    std::vector<std::string> keys;
    for (const auto& [key, unused] : *map.get<CborMap>()) {
        if (const auto* text = key.get<std::string>()) keys.push_back(*text);
        if (const auto* n = key.get<std::int64_t>()) keys.push_back(std::to_string(*n));
    }
    return keys;
}

TEST(PcapContainer, LayoutSignatureAndKeyOrdersOfAFullContainer) {
    const Sealed sealed;
    // The token covers the signed form of the plain record, before the time-stamp and the seal are
    // added. The imprint is still expected to be 1 further down, so neither addition may change
    // the signed form.
    const NotarisationModel record = stampedRecord(tokenAround(sha256(pcapSignedForm(anchoredPcapRecord()))));
    NotarisationModel withSeal = record;
    withSeal.hardwareSealPublicJson = sealedRecord(sealed).hardwareSealPublicJson;
    const PcapInput input = pcapInputFromProof(withSeal, kCreated, exporterKey(), sealed.telemetry);

    Bytes signed_;
    // The callback keeps a copy of the message it is asked to sign, which is the one way to see
    // the exact bytes from outside.
    const Bytes file = buildPcapFile(input, [&](const Bytes& message) {
        signed_ = message;
        return signWith(test::kPcapOtherPhrase, message);
    });

    // The fixed prefix: tags, array head, protected header, kid label.
    Bytes prefix = test::fromHex("d9d9f7d284581ca201383103");
    // 0x76 is the head of a text of 22 characters, the length of the content type that follows.
    // With the six bytes before it from a2 to this head, the protected header is 28 bytes long,
    // which is the 1c in the prefix.
    prefix.push_back(0x76);
    for (char c : std::string("application/pcapc+cbor")) prefix.push_back(static_cast<std::uint8_t>(c));
    const Bytes kidHead = test::fromHex("a1045820");
    prefix.insert(prefix.end(), kidHead.begin(), kidHead.end());
    // The key identifier is the SHA-256 of the exporter's public key. Its 32 bytes are the 20 at
    // the end of the head just written.
    const Sha256Digest kid = sha256(exporterKey());
    prefix.insert(prefix.end(), kid.begin(), kid.end());
    // Guards the slice on the next statement, which would run past the end of a shorter file.
    ASSERT_GT(file.size(), prefix.size());
    EXPECT_EQ(hexEncode(Bytes(file.begin(), file.begin() + static_cast<long>(prefix.size()))), hexEncode(prefix));

    // What the signer saw: ["Signature1", protected, h'', payload].
    const PcapFileParts parts = readPcapFile(file);
    // 84 opens an array of four and 6a a text of ten characters. The structure is assembled by
    // hand so that it does not depend on the code being tested.
    Bytes expected = test::fromHex("846a");
    for (char c : std::string("Signature1")) expected.push_back(static_cast<std::uint8_t>(c));
    expected.push_back(0x58);
    expected.push_back(0x1c);
    expected.insert(expected.end(), parts.protectedHeader.begin(), parts.protectedHeader.end());
    // An empty byte string takes the place of the external data. It may not be left out, since the
    // array has four members.
    expected.push_back(0x40);
    const Bytes payloadString = encodeCbor(parts.payload);
    expected.insert(expected.end(), payloadString.begin(), payloadString.end());
    EXPECT_EQ(signed_, expected);
    // The reader rebuilds the signed structure from the file, and it must equal what the signer
    // received. Any difference would make honest files fail verification.
    EXPECT_EQ(parts.sigStructure(), expected);
    EXPECT_EQ(parts.protectedHeader.size(), 28u);
    EXPECT_TRUE(verifyPcapFile(parts));
    // Calls the signature scheme directly with a key that does not come from the file, so the
    // check does not rest on verifyPcapFile or on the key the file names.
    EXPECT_TRUE(pqc::mldsa87::verify(exporterKey(), expected, parts.signature));

    const CborValue& p = parts.payloadMap;
    // The orders in these lists follow from the encoded keys, shorter names first. They also show
    // that no further member slips in.
    EXPECT_EQ(keysOf(p), (std::vector<std::string>{"pq", "pcap", "seal", "proof", "created", "exporter", "telemetry",
                                                   "timestamp", "disclosure"}));
    EXPECT_EQ(keysOf(*p.find("proof")), (std::vector<std::string>{"fileHash", "anchoring", "assuranceLevel"}));
    EXPECT_EQ(keysOf(*p.find("proof")->find("anchoring")), (std::vector<std::string>{"txid", "type", "network"}));
    EXPECT_EQ(keysOf(*p.find("pq")), (std::vector<std::string>{"alg", "publicKey", "signature"}));
    EXPECT_EQ(keysOf(*p.find("timestamp")), (std::vector<std::string>{"token", "imprint", "addendumTxid"}));
    EXPECT_EQ(keysOf(*p.find("exporter")), (std::vector<std::string>{"1", "3", "-1"}));
    // The seal carries the hash of the envelope but not the envelope itself; that travels
    // separately as telemetry when it is exported at all.
    EXPECT_EQ(keysOf(*p.find("seal")),
              (std::vector<std::string>{"pcap", "keyId", "level", "platform", "assertion", "attestation",
                                        "securityLevel", "degradedReason", "envelopeSha256", "enrollmentChallenge"}));

    EXPECT_EQ(*p.find("pcap"), CborValue("0.2"));
    EXPECT_EQ(*p.find("created"), CborValue(kCreated));
    // The disclosure member is present and holds null. The optional members differ: without a
    // seal, time-stamp or telemetry, their key is missing altogether.
    EXPECT_TRUE(p.find("disclosure")->isNull());
    EXPECT_EQ(*p.find("telemetry"), CborValue(sealed.telemetry));
    EXPECT_EQ(*p.find("exporter")->find(std::int64_t(1)), CborValue(7));
    EXPECT_EQ(*p.find("exporter")->find(std::int64_t(3)), CborValue(-50));
    EXPECT_EQ(*p.find("proof")->find("fileHash"), CborValue(*hexDecode(record.fileHash)));
    EXPECT_EQ(*p.find("proof")->find("assuranceLevel"), CborValue("N1"));
    EXPECT_EQ(*p.find("proof")->find("anchoring")->find("type"), CborValue("fullArchive"));
    EXPECT_EQ(*p.find("proof")->find("anchoring")->find("network"), CborValue("arweave"));
    EXPECT_EQ(*p.find("pq")->find("signature"), CborValue(*hexDecode(record.signature)));
    EXPECT_EQ(*p.find("timestamp")->find("imprint"), CborValue(1));
    EXPECT_EQ(*p.find("timestamp")->find("addendumTxid"), CborValue(std::string(43, 'A')));
    const CborValue& seal = *p.find("seal");
    EXPECT_EQ(*seal.find("pcap"), CborValue(1));
    // The seal reports its own level, N2, next to the N1 of the proof. Neither is derived from the
    // other.
    EXPECT_EQ(*seal.find("level"), CborValue("N2"));
    EXPECT_EQ(*seal.find("securityLevel"), CborValue("tee"));
    EXPECT_EQ(*seal.find("attestation"), CborValue(toBytes("attestation")));
    const Sha256Digest envelopeHash = sha256(sealed.telemetry);
    EXPECT_EQ(*seal.find("envelopeSha256"), CborValue(Bytes(envelopeHash.begin(), envelopeHash.end())));

    // A byte changed anywhere in the payload breaks the signature.
    Bytes altered = file;
    // The signature fills the last 4627 bytes, so the byte 5000 from the end lies before it, in
    // the payload. The file must still be readable, because the refusal is expected from
    // verification and not from parsing.
    altered[file.size() - 5000] ^= 1;
    EXPECT_FALSE(verifyPcapFile(readPcapFile(altered)));
}

TEST(PcapContainer, WhatTheRecordGivesThePayload) {
    // Two tokens of the same shape, one over the record's signed form and one over other data,
    // separate the imprint values 1 and 0.
    const Bytes v1 = tokenAround(sha256(pcapSignedForm(anchoredPcapRecord())));
    const Bytes other = tokenAround(sha256(std::string_view("some other data")));
    NotarisationModel pending = stampedRecord(v1);
    pending.timestampStatus = "pending";
    NotarisationModel emptyToken = stampedRecord(v1);
    emptyToken.tsSignatureB64 = "";
    NotarisationModel unknownLevel = anchoredPcapRecord();
    // Levels are matched with their case: "n3" is not recognised and falls back to N1, while "N3"
    // is kept.
    unknownLevel.assuranceLevel = "n3";
    NotarisationModel n3 = anchoredPcapRecord();
    n3.assuranceLevel = "N3";
    NotarisationModel numberHash = anchoredPcapRecord();
    // A hash of the wrong JSON type makes the whole seal unusable, so it is left out without an
    // error. A text that is not valid hex is treated more strictly and refused in the next test.
    numberHash.hardwareSealPublicJson = R"({"envelopeSha256": 12, "platform": "macos"})";
    NotarisationModel notJson = anchoredPcapRecord();
    notJson.hardwareSealPublicJson = "{not json";

    const struct {
        const char* name;
        NotarisationModel record;
        std::optional<int> imprint; // nothing: no timestamp member
        const char* assurance;
        bool seal;
    } cases[] = {
        {"token over the signed form", stampedRecord(v1), 1, "N1", false},
        {"token over other data", stampedRecord(other), 0, "N1", false},
        {"time-stamp still pending", pending, std::nullopt, "N1", false},
        {"ok with an empty token", emptyToken, std::nullopt, "N1", false},
        {"unknown level", unknownLevel, std::nullopt, "N1", false},
        {"N3", n3, std::nullopt, "N3", false},
        {"seal with a numeric hash", numberHash, std::nullopt, "N1", false},
        {"seal that is not JSON", notJson, std::nullopt, "N1", false},
        {"usable seal", sealedRecord(), std::nullopt, "N1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CborValue payload = buildPcapPayload(pcapInputFromProof(c.record, kCreated, exporterKey(), std::nullopt));
        const CborValue* timestamp = payload.find("timestamp");
        // A fatal check, because the next block follows the pointer whenever an imprint is
        // expected.
        ASSERT_EQ(timestamp != nullptr, c.imprint.has_value());
        if (c.imprint) {
            EXPECT_EQ(*timestamp->find("imprint"), CborValue(*c.imprint));
        }
        EXPECT_EQ(*payload.find("proof")->find("assuranceLevel"), CborValue(c.assurance));
        EXPECT_EQ(payload.find("seal") != nullptr, c.seal);
        // No telemetry was passed in, so none may appear, not even for the record with a usable
        // seal.
        EXPECT_EQ(payload.find("telemetry"), nullptr);
        // The signer returns filler of the length of an ML-DSA-87 signature. That is enough here,
        // since reading checks the form and verification is a separate call.
        EXPECT_NO_THROW(readPcapFile(buildPcapFile(pcapInputFromProof(c.record, kCreated, exporterKey(), std::nullopt),
                                                   [](const Bytes&) { return Bytes(4627, 0); })));
    }
}

TEST(PcapContainer, RefusesWhatItCannotCarry) {
    const Sealed sealed;
    NotarisationModel noTxid = anchoredPcapRecord();
    noTxid.txid.reset();
    NotarisationModel emptyTxid = anchoredPcapRecord();
    emptyTxid.txid = "";
    // Returns a closure instead of calling at once, so the exception is raised inside errorOf,
    // where it can be caught. The record and telemetry are copied in, which allows temporaries as
    // arguments.
    const auto input = [](const NotarisationModel& record, std::optional<Bytes> telemetry = std::nullopt) {
        return [record, telemetry] { pcapInputFromProof(record, kCreated, exporterKey(), telemetry); };
    };
    // A missing transaction id and an empty one count the same: the record is not anchored.
    EXPECT_EQ(errorOf<PcapExportError>(input(noTxid)), PcapExportError::kNotAnchored);
    EXPECT_EQ(errorOf<PcapExportError>(input(emptyTxid)), PcapExportError::kNotAnchored);
    // Telemetry is accepted only with a seal whose hash it matches. Without a seal there is
    // nothing to compare it with, and that case has its own error, apart from the mismatch below.
    EXPECT_EQ(errorOf<PcapExportError>(input(anchoredPcapRecord(), sealed.telemetry)),
              PcapExportError::kTelemetryWithoutSeal);
    EXPECT_EQ(errorOf<PcapExportError>(input(sealedRecord(), toBytes("other telemetry"))),
              PcapExportError::kTelemetryMismatch);

    // An upper-case hash in the seal matches as well.
    NotarisationModel upper = sealedRecord();
    auto json = nlohmann::json::parse(*upper.hardwareSealPublicJson);
    std::string hash = json["envelopeSha256"];
    // The conversion to unsigned char comes first because toupper is undefined for negative values
    // other than EOF, and char may be signed.
    for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    json["envelopeSha256"] = hash;
    upper.hardwareSealPublicJson = json.dump();
    // The first pair of parentheses builds the closure and the second runs it. Without the second,
    // nothing would be tested.
    EXPECT_NO_THROW(input(upper, sealed.telemetry)());

    // Starts from a valid seal and sets a single member, so a refusal can be traced to that member
    // alone.
    const auto withSealMember = [](const char* key, const nlohmann::json& value) {
        NotarisationModel record = sealedRecord();
        auto seal = nlohmann::json::parse(*record.hardwareSealPublicJson);
        seal[key] = value;
        record.hardwareSealPublicJson = seal.dump();
        return record;
    };
    NotarisationModel badHex = anchoredPcapRecord();
    // Three digits cannot form whole bytes, so this is invalid hex although each character is a
    // hex digit.
    badHex.publicKey = "abc";
    NotarisationModel badToken = stampedRecord(Bytes{1, 2, 3});
    badToken.tsSignatureB64 = "not base64!";
    // Comparing against the marker for no error asserts the type of the exception and leaves its
    // wording open.
    EXPECT_NE(errorOf<PcapFormatError>(input(badHex)), "<no error of that type>");
    EXPECT_NE(errorOf<PcapFormatError>(input(badToken)), "<no error of that type>");
    EXPECT_NE(errorOf<PcapFormatError>(input(withSealMember("envelopeSha256", "zz"))), "<no error of that type>");
    EXPECT_NE(errorOf<PcapFormatError>(input(withSealMember("attestationB64", "%%"))), "<no error of that type>");
    // Seal members travel as they are; a float cannot.
    EXPECT_EQ(errorOf<CborError>([&] {
                  // The call goes through encodeCbor because the expected text is the encoder's
                  // message for a double.
                  encodeCbor(buildPcapPayload(
                      pcapInputFromProof(withSealMember("pcap", 1.5), kCreated, exporterKey(), std::nullopt)));
              }),
              "CBOR : type non pris en charge (double)");
    // A seal member nested past what a reader accepts is refused before it
    // reaches the encoder.
    nlohmann::json deep = 0;
    // Each round puts the previous value into a list of one. The explicit array call matters,
    // since a bare brace list with one element may be taken as that element and add no level.
    for (int i = 0; i < 2000; ++i) deep = nlohmann::json::array({std::move(deep)});
    EXPECT_EQ(errorOf<CborError>([&] { input(withSealMember("platform", deep))(); }), "CBOR : imbrication trop profonde");
    // Non-text optional members are left out.
    const CborValue payload = buildPcapPayload(
        pcapInputFromProof(withSealMember("keyId", 5), kCreated, exporterKey(), std::nullopt));
    EXPECT_EQ(payload.find("seal")->find("keyId"), nullptr);
}

TEST(PcapContainer, CaptureEnvelopeOfAnArchive) {
    // An empty text means that metadata.json is not added at all, which is a different case from a
    // file with broken content.
    const auto zipWith = [](const std::string& metadata) {
        ZipWriter zip;
        zip.add("files/a.txt", toBytes("a"));
        if (!metadata.empty()) zip.add("metadata.json", toBytes(metadata));
        return zip.encode();
    };
    // "aGk=" is the base64 form of "hi", so the function returns the decoded envelope.
    EXPECT_EQ(captureEnvelopeFromArchiveZip(zipWith(R"({"hardwareSeal":{"envelopeB64":"aGk="}})")), toBytes("hi"));
    // Covers a missing file, JSON of the wrong shape, broken JSON, a missing or mistyped envelope
    // and invalid base64. Each must give an empty result and not an exception.
    for (const std::string metadata : {"", "[]", "{", R"({"hardwareSeal":{}})", R"({"hardwareSeal":{"envelopeB64":3}})",
                                       R"({"hardwareSeal":"x"})", R"({"hardwareSeal":{"envelopeB64":"%%"}})"}) {
        SCOPED_TRACE(metadata);
        EXPECT_EQ(captureEnvelopeFromArchiveZip(zipWith(metadata)), std::nullopt);
    }
    // Bytes that are no ZIP give an empty result here, while the export service reports the same
    // situation as a ZipError. A caller that needs to tell the two apart has to check the archive
    // itself.
    EXPECT_EQ(captureEnvelopeFromArchiveZip(toBytes("not a zip")), std::nullopt);
}

TEST(PcapContainer, FileNameAndCreationTime) {
    // The name uses the first 12 characters of the hash, e3b0c44298fc.
    EXPECT_EQ(pcapFileName("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
              "preuve_e3b0c44298fc.pcapc");
    // An identifier that is not a hash is refused, which keeps path separators out of the file
    // name.
    EXPECT_THROW(pcapFileName("../../etc"), InvalidIdentifierError);
    using namespace std::chrono;
    const system_clock::time_point t{seconds(1797541445)};
    EXPECT_EQ(PcapExportService::isoUtc(t), "2026-12-17T21:04:05.000Z");
    // The fraction has at least three digits and grows to six when microseconds are present: 123
    // ms gives .123, 123456 microseconds give .123456, and a whole second gives .000.
    EXPECT_EQ(PcapExportService::isoUtc(t + milliseconds(123)), "2026-12-17T21:04:05.123Z");
    EXPECT_EQ(PcapExportService::isoUtc(t + microseconds(123456)), "2026-12-17T21:04:05.123456Z");
    EXPECT_EQ(PcapExportService::isoUtc(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

// ---------------------------------------------------------------------------

class PcapExportServiceTest : public test::PcapStoreFixture {
protected:
    // Caches an archive whose metadata.json carries the capture envelope,
    // with its password under the bare key (stored while signed out).
    NotarisationModel cacheSealedArchive(const Sealed& sealed) {
        ZipWriter zip;
        nlohmann::ordered_json metadata = {{"title", "t"}};
        // The seal's metadata is merged next to the title, so the envelope has to be found among
        // other members.
        metadata.update(pcapArchiveMetadata(sealed.seal()));
        zip.add("metadata.json", toBytes(metadata.dump()));
        const EncryptedPayload payload = ArchiveCryptoService::encryptArchiveWithPasswordSync("pw", zip.encode());
        // The cache path is derived from the hash that encryption returns, and so is the password
        // key below. The record must take over this hash, or the service would look for a
        // different archive.
        test::writeFile(proofArchiveCachePath(docs_, payload.fileHash), payload.file);
        test::await(storage_->saveSecureData(LocalNotarisationStore::passwordKey(payload.fileHash, std::nullopt), "pw"));
        NotarisationModel record = sealedRecord(sealed);
        record.fileHash = payload.fileHash;
        record.id = payload.fileHash;
        return record;
    }

};

TEST_F(PcapExportServiceTest, WithoutAnIdentityNothingElseIsTried) {
    // This record would also fail for its missing anchor, and no archive is cached. Getting the
    // identity error first shows the order of the checks.
    NotarisationModel noTxid = anchoredPcapRecord();
    noTxid.txid.reset();
    test::await(storage_->deleteSecureData(SovereignIdentityService::storageKeyFor(kUid)));
    EXPECT_EQ(errorOf<PcapExportError>([&] { service().exportContainerSync(noTxid, true); }),
              PcapExportError::kNoIdentity);
    // A phrase made only of blanks counts as no identity, the same as a deleted one.
    storePhrase(" \t ");
    EXPECT_EQ(errorOf<PcapExportError>([&] { service().exportContainerSync(noTxid, false); }),
              PcapExportError::kNoIdentity);
    storePhrase(test::kPcapPhrase);
    // The same record with a usable phrase now reaches the next check and fails on the anchor.
    EXPECT_EQ(errorOf<PcapExportError>([&] { service().exportContainerSync(noTxid, false); }),
              PcapExportError::kNotAnchored);
    // With identity and anchor in place, the missing archive is what remains.
    EXPECT_EQ(errorOf<PcapExportError>([&] { service().exportContainerSync(anchoredPcapRecord(), true); }),
              PcapExportError::kTelemetryNotFound);
}

TEST_F(PcapExportServiceTest, TelemetryComesFromTheCachedArchive) {
    const Sealed sealed;
    const NotarisationModel record = cacheSealedArchive(sealed);
    const Bytes container = test::await(service().exportContainer(record, true));
    const PcapFileParts parts = readPcapFile(container);
    EXPECT_TRUE(verifyPcapFile(parts));
    // The seed test chooses its checks by file name: the prefix "valid_" marks a container that
    // must read and verify.
    test::keepAsSeed("valid_sealed_telemetry.pcapc", container);
    EXPECT_EQ(*parts.payloadMap.find("telemetry"), CborValue(sealed.telemetry));

    // The same archive for a record without a seal.
    NotarisationModel unsealed = record;
    unsealed.hardwareSealPublicJson.reset();
    // The envelope can be found in the archive, but the record has no seal to compare it with, so
    // the export is refused.
    EXPECT_EQ(errorOf<PcapExportError>([&] { service().exportContainerSync(unsealed, true); }),
              PcapExportError::kTelemetryWithoutSeal);
    // The password rule of every opening road: blanks around the sealed one open it too.
    test::await(storage_->saveSecureData(LocalNotarisationStore::passwordKey(record.fileHash, kUid), " pw "));
    EXPECT_NO_THROW(service().exportContainerSync(record, true));
    // A wrong stored password is the decryption's own failure.
    test::await(storage_->saveSecureData(LocalNotarisationStore::passwordKey(record.fileHash, kUid), "wrong"));
    // The right password is still stored under the bare key. The failure shows that the user's own
    // entry takes precedence and that a wrong one does not lead to a second attempt with the
    // other.
    EXPECT_THROW(service().exportContainerSync(record, true), AuthenticationError);

    // An archive that decrypts to no ZIP is told as such, not as missing telemetry.
    const EncryptedPayload torn = ArchiveCryptoService::encryptArchiveWithPasswordSync("pw", toBytes("no zip at all, really"));
    test::writeFile(proofArchiveCachePath(docs_, torn.fileHash), torn.file);
    test::await(storage_->saveSecureData(LocalNotarisationStore::passwordKey(torn.fileHash, kUid), "pw"));
    NotarisationModel tornRecord = record;
    tornRecord.fileHash = tornRecord.id = torn.fileHash;
    EXPECT_THROW(service().exportContainerSync(tornRecord, true), ZipError);
}

TEST_F(PcapExportServiceTest, EachExportIsSignedAfreshWithTheCurrentKey) {
    const NotarisationModel record = anchoredPcapRecord();
    const PcapFileParts first = readPcapFile(service().exportContainerSync(record, false));
    const PcapFileParts second = readPcapFile(service().exportContainerSync(record, false));
    // The same record and key still give two different signatures, so an export can be checked by
    // verifying it but not by comparing it with stored bytes.
    EXPECT_NE(first.signature, second.signature);
    EXPECT_TRUE(verifyPcapFile(first));
    EXPECT_TRUE(verifyPcapFile(second));

    storePhrase(test::kPcapOtherPhrase);
    const PcapFileParts restored = readPcapFile(service().exportContainerSync(record, false));
    EXPECT_TRUE(verifyPcapFile(restored));
    // After the phrase changes, the file names and uses the new key. The exporter's identity
    // belongs to the moment of export, not to the record.
    EXPECT_EQ(restored.exporterPublicKey(), exporterKey());
    EXPECT_NE(restored.exporterPublicKey(), first.exporterPublicKey());
    // The proof keeps the key and signature made when it was notarised.
    EXPECT_EQ(*restored.payloadMap.find("pq"), *first.payloadMap.find("pq"));
    // The pq member comes from the record itself. Signing it again with the current key would
    // alter the evidence being exported.
    EXPECT_EQ(*restored.payloadMap.find("pq")->find("publicKey"), CborValue(*hexDecode(record.publicKey)));
}

TEST_F(PcapExportServiceTest, TheProviderBuildsItFromTheApplicationsServices) {
    // Only the box, the user source and the documents folder are replaced. The service and its
    // remaining parts come from the application's own providers, so a gap in their wiring would
    // show here.
    ProviderContainer container({overrideWithValue(secureBoxProvider, box_),
                                 overrideWithValue(currentUidSourceProvider, CurrentUidSource([] {
                                                       return std::optional<std::string>(kUid);
                                                   })),
                                 overrideWithValue(notarisationDocumentsDirectoryProvider, docs_)});
    const auto service = container.read(pcapExportServiceProvider);
    // A second read returns the same instance, which makes the change after the invalidation below
    // meaningful.
    EXPECT_EQ(container.read(pcapExportServiceProvider), service);
    EXPECT_TRUE(verifyPcapFile(readPcapFile(service->exportContainerSync(anchoredPcapRecord(), false))));
    // The service depends on the user source, so invalidating that source must produce a new
    // service. Otherwise one built for an earlier user could stay in use after the account
    // changes.
    container.invalidate(currentUidSourceProvider);
    EXPECT_NE(container.read(pcapExportServiceProvider), service);
}

} // namespace
} // namespace tw
