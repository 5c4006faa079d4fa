/*
 * Reads a version 2 archive, a version 1 archive and a JSON record list back from disk and
 * compares them with constants. Both archives hold the same two-entry zip, so their tests share
 * one check on the decrypted bytes. The record list names the archives by SHA-256 hash, which ties
 * the three files together. The disabled generator writes all three from the same constants, so a
 * constant edited alone no longer matches the disk.
 */
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

// Archives and a record list written once by an earlier build and checked in:
// every later build must still read them exactly.

namespace tw {
namespace {

const std::string kPassword = "Fixture-Passw0rd é ";
const std::string kMetadata = "{\"version\":1,\"files\":[\"pièces/contrat.txt\"],\"note\":\"fixture\"}";
const std::string kDocument = "Contrat de location signé le 3 mars.\n";
// SHA-256 of each whole encrypted file, in lower-case hex. The generator prints them, and the
// record list repeats them as file hashes.
const std::string kV2FileHash = "5a73efdcaced3b5fae066e874c893820cc8d02c4e44c30a7437972149a9cfd28";
const std::string kV1FileHash = "d1d161e777beb50e84bfaa9a4609da28fbd6369f9ff5ba8d9ca12c5b53bec51a";
const std::string kTxid = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";

std::filesystem::path dir() { return test::fixturesDir() / "archive"; }

std::string sha256Hex(const Bytes& bytes) {
    const auto digest = sha256(bytes);
    return hexEncode(digest.data(), digest.size());
}

// Checks entry order as well as content. The size check is fatal because the lines below index the
// vector, but it leaves just this helper: the calling test carries on.
void expectFixtureZip(const Bytes& zip) {
    const DecodedZip decoded = decodeZip(zip);
    ASSERT_EQ(decoded.entries.size(), 2u);
    EXPECT_EQ(decoded.entries[0].name, "metadata.json");
    EXPECT_EQ(toString(decoded.entries[0].data), kMetadata);
    EXPECT_EQ(decoded.entries[1].name, "pièces/contrat.txt");
    EXPECT_EQ(toString(decoded.entries[1].data), kDocument);
}

TEST(ArchiveFixtures, Version2ArchiveStillOpens) {
    const Bytes file = test::readFile(dir() / "proof_v2.twar");
    // Hashing first tells a changed fixture apart from a reader that no longer understands an
    // unchanged one.
    EXPECT_EQ(sha256Hex(file), kV2FileHash);
    const auto header = ArchiveCryptoService::tryParseHeaderV2(file);
    ASSERT_TRUE(header);
    // These costs are read from the file, so they must stay the same even if new archives use
    // others.
    EXPECT_EQ(header->memoryKiB, 19456u);
    EXPECT_EQ(header->passes, 2);
    EXPECT_EQ(header->lanes, 1);
    EXPECT_EQ(header->salt.size(), 16u);
    expectFixtureZip(ArchiveCryptoService::decryptArchiveWithPasswordSync(file, kPassword));
    // Lacks the closing space of kPassword, so decryption must throw: a password may not be
    // trimmed or matched loosely.
    EXPECT_THROW(ArchiveCryptoService::decryptArchiveWithPasswordSync(file, "Fixture-Passw0rd é"), AuthenticationError);
}

TEST(ArchiveFixtures, LegacyArchiveStillOpens) {
    const Bytes file = test::readFile(dir() / "proof_v1_legacy.bin");
    EXPECT_EQ(sha256Hex(file), kV1FileHash);
    // A version 1 file starts straight with its nonce, so the header parser must return empty
    // while the same decrypt call still opens the archive.
    EXPECT_FALSE(ArchiveCryptoService::tryParseHeaderV2(file));
    expectFixtureZip(ArchiveCryptoService::decryptArchiveWithPasswordSync(file, kPassword));
}

TEST(ArchiveFixtures, StoredRecordListStillReads) {
    const std::string text = toString(test::readFile(dir() / "local_notarisations.json"));
    const auto list = LocalNotarisationStore::decodeList(text);
    EXPECT_TRUE(list.complete);
    ASSERT_EQ(list.records.size(), 3u);

    const NotarisationModel& anchored = list.records[0];
    EXPECT_EQ(anchored.fileHash, kV2FileHash);
    EXPECT_EQ(anchored.id, kV2FileHash);
    EXPECT_EQ(anchored.status, NotarisationStatus::anchored);
    EXPECT_EQ(anchored.anchoringType, AnchoringType::fullArchive);
    EXPECT_EQ(anchored.txid, kTxid);
    EXPECT_EQ(anchored.timestampStatus, "ok");
    EXPECT_EQ(anchored.assuranceLevel, "N2");

    const NotarisationModel& draft = list.records[1];
    EXPECT_EQ(draft.status, NotarisationStatus::pending);
    EXPECT_EQ(draft.directoryId, "dir-1");
    EXPECT_FALSE(draft.txid);

    const NotarisationModel& legacy = list.records[2];
    EXPECT_EQ(legacy.fileHash, kV1FileHash);
    // The stored record has no algorithm or anchoring type, so this name and proofOnly are
    // defaults filled in on reading.
    EXPECT_EQ(legacy.pqcAlgorithm, "Crystals-Dilithium-5");
    EXPECT_EQ(legacy.anchoringType, AnchoringType::proofOnly);
    EXPECT_EQ(legacy.timestamp, 1600000000000);

    // Records written by this system come back byte for byte.
    const auto stored = nlohmann::ordered_json::parse(text);
    // ordered_json keeps the keys in file order; plain nlohmann::json would sort them and spoil
    // the text comparison. The third record, built by hand with keys missing, is not compared.
    EXPECT_EQ(anchored.toJson(), stored[0].dump());
    EXPECT_EQ(draft.toJson(), stored[1].dump());
}

// Run once to make the files above:
//   tw_security_data_tests --gtest_also_run_disabled_tests --gtest_filter='*GenerateFixtures*'
// then paste the printed hashes into the constants. Never run it again.
TEST(ArchiveFixtures, DISABLED_GenerateFixtures) {
    std::filesystem::create_directories(dir());
    ZipWriter zip;
    zip.add("metadata.json", toBytes(kMetadata));
    zip.add("pièces/contrat.txt", toBytes(kDocument));
    const Bytes plain = zip.encode();

    const EncryptedPayload v2 = ArchiveCryptoService::encryptArchiveWithPasswordSync(kPassword, plain);
    test::writeFile(dir() / "proof_v2.twar", v2.file);

    const SecretBytes legacyKey = ArchiveCryptoService::deriveKeySync(kPassword, ArchiveCryptoService::v1LegacySalt());
    // Version 1 layout: bytes 0 to 11 nonce, 12 to 27 tag, 28 onwards ciphertext, as long as the
    // plain text. A 100-byte zip gives 128 bytes. No salt is stored, so the key uses a fixed one.
    Bytes v1(28 + plain.size());
    std::span<std::uint8_t> out(v1);
    // Must come before encryption, which reads the nonce from this buffer. Being random, it gives
    // the file a new hash on each run, which would leave kV1FileHash stale.
    secureRandomFill(v1.data(), 12);
    aes256GcmEncryptInto(legacyKey.bytes(), out.first(12), {}, plain, out.subspan(28), out.subspan(12, 16));
    test::writeFile(dir() / "proof_v1_legacy.bin", v1);

    NotarisationModel anchored;
    anchored.id = anchored.fileHash = v2.fileHash;
    anchored.title = "Bail signé";
    anchored.description = "Contrat et métadonnées";
    anchored.fileName = "bail.zip";
    anchored.fileSize = static_cast<std::int64_t>(v2.file.size());
    anchored.txid = kTxid;
    anchored.status = NotarisationStatus::anchored;
    anchored.timestamp = 1700000000123;
    anchored.pqcAlgorithm = "ML-DSA-87";
    anchored.publicKey = "a1b2";
    anchored.signature = "c3d4";
    anchored.anchoringType = AnchoringType::fullArchive;
    anchored.tsSignatureB64 = base64Encode(toBytes("token"));
    anchored.timestampedAt = "2023-11-14T22:13:21Z";
    anchored.timestampStatus = "ok";
    anchored.tsaProvider = "TSA";
    anchored.assuranceLevel = "N2";
    anchored.hardwareSecurityLevel = "none";

    // The copy keeps the values not named here, so the optional fields set on the anchored record
    // are cleared below; a leftover txid would fail the reading test.
    NotarisationModel draft = anchored.copyWith({.title = "Brouillon", .directoryId = NullableUpdate<std::string>::to("dir-1")});
    draft.id = draft.fileHash = std::string(64, 'd');
    draft.txid.reset();
    draft.status = NotarisationStatus::pending;
    draft.anchoringType = AnchoringType::proofOnly;
    draft.tsSignatureB64.reset();
    draft.timestampedAt.reset();
    draft.timestampStatus.reset();
    draft.tsaProvider.reset();
    draft.assuranceLevel.reset();
    draft.hardwareSecurityLevel.reset();

    const std::string v1Hash = sha256Hex(v1);
    // An older record: no algorithm, anchoring type or time-stamp keys.
    const std::string legacy = "{\"id\":\"" + v1Hash + "\",\"title\":\"Ancienne preuve\",\"description\":\"\","
                               "\"fileName\":\"ancien.zip\",\"fileSize\":" + std::to_string(v1.size()) +
                               ",\"fileHash\":\"" + v1Hash + "\",\"txid\":null,\"status\":\"pending\","
                               "\"timestamp\":1600000000000,\"publicKey\":\"\",\"signature\":\"\"}";
    // The order matters: the reading test takes anchored, draft and legacy as records 0, 1 and 2.
    const std::string list = "[" + anchored.toJson() + "," + draft.toJson() + "," + legacy + "]";
    test::writeFile(dir() / "local_notarisations.json", toBytes(list));
    std::printf("v2 fileHash %s\nv1 fileHash %s\n", v2.fileHash.c_str(), v1Hash.c_str());
}

} // namespace
} // namespace tw
