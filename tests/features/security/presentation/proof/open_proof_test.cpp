/*
 * Checks how a proof's encrypted archive is found, opened and exported again. notarise() makes
 * real records with a cache file, source() fetches their archives from cache, vault or gateway,
 * and the two controllers work on top of it and answer by signals, which the tests wait for.
 * standin_ plays scripted refusals, and the tests delete cache files to force a given origin, so
 * the steps inside a test depend on their order. Tests about entry names and timestamp files use
 * openMade() instead and need no fetch.
 */
#include "OpenProofFixture.h"

#include "core/crypto/Sha256.h"
#include "features/security/data/ZipArchive.h"
#include "features/security/presentation/proof/OpenedProof.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"
#include "features/security/presentation/proof/ProofExport.h"

#include <QSignalSpy>

#include <cstdio>
#include <fstream>

namespace tw {
namespace {

using namespace test;

const Bytes kReport = toBytes("rapport signé");
const Bytes kPhoto = toBytes(std::string(70000, 'p'));

std::string hashOf(const Bytes& bytes) {
    const auto d = sha256(bytes);
    return hexEncode(Bytes(d.begin(), d.end()));
}

// Gives back what the command prints on standard output. The exit status is dropped, so callers
// have to judge by the text: a missing unzip, for instance, shows up as a failed comparison.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "<no shell>";
    // Output is gathered in pieces of up to 4096 bytes. append takes the count from fread and not
    // a terminating NUL, so binary output such as an encrypted archive survives unchanged.
    char buffer[4096];
    while (const auto n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class OpenProofTest : public OpenProofFixture {
protected:
    // Decrypts through the controller as the tab does; the error text, or "" on success.
    std::string decryptWith(ProofDecryptionController& controller, const QString& password) {
        // Both spies exist before decrypt() is called, so a signal sent early is still recorded.
        QSignalSpy done(&controller, &ProofDecryptionController::decrypted);
        QSignalSpy failed(&controller, &ProofDecryptionController::decryptionFailed);
        controller.decrypt(password);
        // If neither signal comes within 60 seconds, both spies are empty and the function also
        // returns ""; this expectation is then what marks the failure.
        EXPECT_TRUE(waitUntil([&] { return !done.isEmpty() || !failed.isEmpty(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(controller.isDecrypting());
        return failed.isEmpty() ? std::string() : failed.first().first().toString().toStdString();
    }
};

// Shows which origin serves which road, first with both cache files, then with neither. The error
// cases come last because they need the caches gone.
TEST_F(OpenProofTest, SourcesAreChosenPerRoadAndDownloadsMustMatchTheFileHash) {
    const NotarisationModel vaultProof = notarise(AnchoringType::proofOnly, {{"a.txt", kReport}});
    const NotarisationModel fullProof = notarise(AnchoringType::fullArchive, {{"b.txt", kReport}});
    const Bytes vaultArchive = readFile(cacheOf(vaultProof));
    const Bytes fullArchive = readFile(cacheOf(fullProof));
    auto src = source();

    // The decryption tab asks the backend for a proofOnly proof, even with a cache file.
    auto fetched = src->fetchSync(vaultProof, ArchiveRoad::decryption);
    EXPECT_EQ(fetched->origin, ArchiveOrigin::backendVault);
    EXPECT_EQ(readFile(fetched->path), vaultArchive);
    fetched.reset(); // its downloaded copy goes with it
    // The package and the certificate take the cache file first.
    EXPECT_EQ(src->fetchSync(vaultProof, ArchiveRoad::package)->origin, ArchiveOrigin::cache);
    EXPECT_EQ(src->fetchSync(fullProof, ArchiveRoad::certificate)->origin, ArchiveOrigin::cache);
    // fullArchive on the decryption road: the gateway, the cache file only when it refuses.
    EXPECT_EQ(src->fetchSync(fullProof, ArchiveRoad::decryption)->origin, ArchiveOrigin::gateway);
    // The rule is good for one request. The next fetch meets the 404 and turns to the cache file,
    // and later gateway requests are answered normally again.
    standin_->script({{"path", "/raw/" + *fullProof.txid}, {"status", 404}, {"body", "{}"}, {"times", 1}});
    EXPECT_EQ(src->fetchSync(fullProof, ArchiveRoad::decryption)->origin, ArchiveOrigin::cache);

    // Without the cache: backend for proofOnly, gateway for fullArchive; the
    // certificate keeps the checked gateway copy as the cache file.
    std::filesystem::remove(cacheOf(vaultProof));
    std::filesystem::remove(cacheOf(fullProof));
    EXPECT_EQ(src->fetchSync(vaultProof, ArchiveRoad::package)->origin, ArchiveOrigin::backendVault);
    EXPECT_FALSE(std::filesystem::exists(cacheOf(vaultProof)));
    const auto certificateCopy = src->fetchSync(fullProof, ArchiveRoad::certificate);
    EXPECT_EQ(certificateCopy->origin, ArchiveOrigin::gateway);
    EXPECT_EQ(readFile(cacheOf(fullProof)), fullArchive);
    // The certificate fetch has just put this file back; left in place, it would break the check
    // in the loop that nothing is cached.
    std::filesystem::remove(cacheOf(fullProof));

    // Errors, each with its own key and status; no fallback to the other source.
    struct Case {
        const char* what;
        NotarisationModel record;
        ArchiveRoad road;
        // Reply to script for this case, or null for none. The loop fills in "times" and, where it
        // is missing, an empty JSON body.
        nlohmann::json script;
        std::string key;
        std::string status;
    };
    const std::string bundle = "ui.notarisation_bundle_detail.";
    // Copied from a proof that works, so the missing txid is the only reason left for an error.
    NotarisationModel noTxid = fullProof;
    noTxid.txid.reset();
    const std::string other = base64Encode(toBytes("some other archive"));
    // The expected key depends on the road as well as the status: a refusing gateway without a
    // cache file gives one key for decryption and another for package and certificate. An empty
    // status means the error carries no statusCode.
    const std::vector<Case> cases = {
        {"vault 403, decryption", vaultProof, ArchiveRoad::decryption,
         {{"path", "/vault/download/" + vaultProof.fileHash}, {"status", 403}}, bundle + "coffre_fort_inaccessible_verifiez_votre", "403"},
        {"vault 404, package", vaultProof, ArchiveRoad::package,
         {{"path", "/vault/download/" + vaultProof.fileHash}, {"status", 404}}, bundle + "telechargement_echoue", "404"},
        {"gateway 502 without cache, decryption", fullProof, ArchiveRoad::decryption,
         {{"path", "/raw/" + *fullProof.txid}, {"status", 502}}, bundle + "arweave_inaccessible_et_aucune_copie", "502"},
        {"gateway 500, package", fullProof, ArchiveRoad::package,
         {{"path", "/raw/" + *fullProof.txid}, {"status", 500}}, bundle + "arweave_inaccessible_reessayez_plus_tard", "500"},
        {"gateway 500, certificate", fullProof, ArchiveRoad::certificate,
         {{"path", "/raw/" + *fullProof.txid}, {"status", 500}}, bundle + "arweave_inaccessible_reessayez_plus_tard", "500"},
        {"no txid, decryption", noTxid, ArchiveRoad::decryption, nullptr, bundle + "aucune_transaction_arweave_pour_cette", ""},
        {"no txid, package", noTxid, ArchiveRoad::package, nullptr, bundle + "aucune_transaction_arweave_pour_cette_2", ""},
        {"vault bytes of another archive", vaultProof, ArchiveRoad::decryption,
         {{"path", "/vault/download/" + vaultProof.fileHash}, {"status", 200}, {"body", "{\"fileBytesB64\":\"" + other + "\"}"}},
         kArchiveHashMismatchKey, ""},
        {"gateway bytes of another archive", fullProof, ArchiveRoad::certificate,
         {{"path", "/raw/" + *fullProof.txid}, {"status", 200}, {"body", "{\"fileBytesB64\":\"" + other + "\"}"}},
         kArchiveHashMismatchKey, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin_->clearScripts();
        if (!c.script.is_null()) {
            nlohmann::json rule = c.script;
            // With one refusal only, a hidden second attempt would succeed and throw nothing, so
            // the case also shows that fetchSync does not retry.
            rule["times"] = 1;
            if (!rule.contains("body")) rule["body"] = "{}";
            standin_->script(rule);
        }
        const auto e = expectThrown<ProofActionError>([&] { src->fetchSync(c.record, c.road); });
        EXPECT_EQ(e.what(), c.key);
        std::string status;
        for (const auto& [name, value] : e.args()) {
            if (name == QLatin1String("statusCode")) status = value.toStdString();
        }
        EXPECT_EQ(status, c.status);
        // Nothing cached, nothing left behind.
        EXPECT_FALSE(std::filesystem::exists(cacheOf(c.record)));
        EXPECT_TRUE(strayFiles().empty());
    }
    // The certificate road has nothing to offer for a draft without cache file.
    EXPECT_FALSE(src->fetchSync(noTxid, ArchiveRoad::certificate));
    // Nobody signed in: the backend is not asked.
    const auto nobody = expectThrown<ProofActionError>(
        [&] { source(std::make_shared<FixedCurrentUser>())->fetchSync(vaultProof, ArchiveRoad::decryption); });
    EXPECT_EQ(std::string(nobody.what()), bundle + "utilisateur_non_authentifie_reconnectez");
}

TEST_F(OpenProofTest, ADownloadPastTheRecordsSizeIsRefusedAndLeavesNothing) {
    // Incompressible, so the archive outgrows the JSON head the limit allows for.
    Bytes noise(256 * 1024);
    std::uint32_t seed = 12345;
    // A small generator with a fixed seed, so the noise is the same in each run. seed is updated
    // inside the expression and wraps at 2^32; the shift by 24 keeps the top 8 of its 32 bits.
    for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const NotarisationModel vaultProof = notarise(AnchoringType::proofOnly, {{"a.bin", noise}});
    const NotarisationModel fullProof = notarise(AnchoringType::fullArchive, {{"b.bin", noise}});
    std::filesystem::remove(cacheOf(vaultProof));
    std::filesystem::remove(cacheOf(fullProof));
    auto src = source();
    // Iterates over copies, so the two values given to fileSize do not touch the records above.
    for (NotarisationModel record : {vaultProof, fullProof}) {
        SCOPED_TRACE(record.anchoringType == AnchoringType::proofOnly ? "vault" : "gateway");
        // The peer serves the real archive, far more than this record announces.
        record.fileSize = 16;
        // The limit follows the record's 16 bytes, not the size of the reply, and the 262144 bytes
        // of noise go far past it.
        const auto e = expectThrown<ProofActionError>([&] { src->fetchSync(record, ArchiveRoad::decryption); });
        EXPECT_EQ(std::string(e.what()), "ui.peer_limits.archive_larger_than_expected");
        EXPECT_TRUE(strayFiles().empty()) << "the partial reply is removed";
        // A record that does not know its size (0) downloads under the fixed ceiling.
        record.fileSize = 0;
        EXPECT_TRUE(src->fetchSync(record, ArchiveRoad::decryption));
    }
}

TEST_F(OpenProofTest, NotarisedProofsOpenFromEverySourceAndAWrongPasswordKeepsNoKey) {
    const NotarisationModel vaultProof =
        notarise(AnchoringType::proofOnly, {{"docs/report.txt", kReport}, {"camera/photo.jpg", kPhoto}});
    const NotarisationModel fullProof = notarise(AnchoringType::fullArchive, {{"b/report.txt", kReport}});
    // Stops the test here if there is no token, since the optional is dereferenced further down.
    ASSERT_TRUE(vaultProof.tsSignatureB64);

    // A wrong password: an error, no key, the tab stays in its password view.
    ProofDecryptionController controller(vaultProof, source(), docs_);
    EXPECT_NE(decryptWith(controller, QStringLiteral("mot de passe")), "");
    EXPECT_FALSE(controller.isDecrypted());
    EXPECT_FALSE(controller.derivedKey());
    // An empty field does nothing.
    QSignalSpy busy(&controller, &ProofDecryptionController::decryptingChanged);
    // busy was created after the failed attempt, so it counts only what this call causes.
    controller.decrypt(QString());
    EXPECT_TRUE(busy.isEmpty());

    // The right one, typed with its blanks, from the backend vault.
    EXPECT_EQ(decryptWith(controller, QString::fromUtf8(kPassword)), "");
    ASSERT_TRUE(controller.isDecrypted());
    ASSERT_TRUE(controller.derivedKey());
    const OpenedProof& opened = *controller.opened();
    // Names come without their folders: docs/report.txt is listed as report.txt. The two given
    // files come first, then metadata.json and the token, which the test did not pass in.
    EXPECT_EQ(opened.names(), (std::vector<std::string>{"report.txt", "photo.jpg", "metadata.json",
                                                         OpenedProof::kTokenName}));
    EXPECT_EQ(opened.readSync("report.txt"), kReport);
    EXPECT_EQ(opened.readSync("photo.jpg"), kPhoto);
    EXPECT_EQ(opened.readSync(OpenedProof::kTokenName), *base64Decode(*vaultProof.tsSignatureB64));
    ASSERT_TRUE(opened.metadata());
    EXPECT_EQ((*opened.metadata())["title"], vaultProof.title);

    // The cache file removed: the backend vault still opens it.
    std::filesystem::remove(cacheOf(vaultProof));
    ProofDecryptionController again(vaultProof, source(), docs_);
    EXPECT_EQ(decryptWith(again, QString::fromUtf8(kPassword)), "");
    EXPECT_EQ(again.opened()->readSync("photo.jpg"), kPhoto);

    // A full archive from the gateway, then from the cache when the gateway refuses.
    ProofDecryptionController full(fullProof, source(), docs_);
    EXPECT_EQ(decryptWith(full, QString::fromUtf8(kPassword)), "");
    EXPECT_EQ(full.opened()->readSync("report.txt"), kReport);
    // A single 404 for the controller below. It can still open the proof because this test leaves
    // the cache file of fullProof alone.
    standin_->script({{"path", "/raw/" + *fullProof.txid}, {"status", 404}, {"body", "{}"}, {"times", 1}});
    ProofDecryptionController cached(fullProof, source(), docs_);
    EXPECT_EQ(decryptWith(cached, QString::fromUtf8(kPassword)), "");
    EXPECT_EQ(cached.opened()->readSync("report.txt"), kReport);

    // Extraction into a chosen folder, every file byte for byte.
    const auto out = dir_ / "out/";
    std::filesystem::create_directories(out);
    QSignalSpy extracted(&controller, &ProofDecryptionController::extracted);
    controller.extractTo(QString::fromStdString(out.string()));
    ASSERT_TRUE(waitUntil([&] { return !extracted.isEmpty(); }));
    // The count covers report.txt, photo.jpg, metadata.json and the token.
    EXPECT_EQ(extracted.first().first().toInt(), 4);
    EXPECT_EQ(readFile(out / "report.txt"), kReport);
    EXPECT_EQ(readFile(out / "photo.jpg"), kPhoto);
}

// An archive of our own making, encrypted and opened for real.
OpenedProof openMade(const std::filesystem::path& dir, const std::vector<std::pair<std::string, Bytes>>& entries,
                     const NotarisationModel& record) {
    ZipWriter zip;
    for (const auto& [name, bytes] : entries) zip.add(name, bytes);
    const EncryptedPayload payload = ArchiveCryptoService::encryptArchiveWithPasswordSync("pw", zip.encode());
    const auto file = dir / "made.bin";
    // Written before the key is derived, because the derivation reads the file. A later call with
    // the same dir overwrites it.
    writeFile(file, payload.file);
    // The password has to be the one used for encryption above. record.fileHash may be made up:
    // opening does not compare it with the file, as the tests with repeated letters show.
    return OpenedProof::openSync(ArchiveCryptoService::deriveArchiveKeyFromFileSync(file, "pw"), file, record, dir);
}

// Opening only rewrites the names; the decision about what may be written falls in extractSync.
// That is why unsafe names still appear in names() but not on disk.
TEST_F(OpenProofTest, HostileEntryNamesNeverLeaveTheChosenFolder) {
    NotarisationModel record;
    record.fileHash = std::string(64, 'a');
    const auto work = dir_ / "work";
    // The extra level gives "../" a place to land inside the test's own directory, where the
    // checks below can look for it.
    const auto folder = dir_ / "chosen" / "here";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(folder);
    const OpenedProof opened = openMade(work,
                                        {{"files/ok.txt", toBytes("ok")},
                                         {"files/../escape.txt", toBytes("x")},
                                         {".files/./dotdot.txt", toBytes("x")}, // ".." once "files/" is gone
                                         {"/tmp/absolute.txt", toBytes("x")},
                                         {"files/files/twice.txt", toBytes("twice")}},
                                        record);
    // Removing "files/" can create a "..": ".files/./dotdot.txt" loses its middle and becomes
    // "../dotdot.txt". Names therefore have to be judged in this rewritten form, not as they stand
    // in the ZIP.
    EXPECT_EQ(opened.names(),
              (std::vector<std::string>{"ok.txt", "../escape.txt", "../dotdot.txt", "/tmp/absolute.txt", "twice.txt"}));
    // Unsafe entries are reported in skipped and do not stop the run: twice.txt comes after three
    // of them and is still written.
    const auto result = opened.extractSync(folder);
    EXPECT_EQ(result.written, 2);
    // The absolute name needs refusing as well as the two with "..", because appending an absolute
    // path with std::filesystem discards the folder in front of it.
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"../escape.txt", "../dotdot.txt", "/tmp/absolute.txt"}));
    EXPECT_EQ(readFile(folder / "ok.txt"), toBytes("ok"));
    EXPECT_EQ(readFile(folder / "twice.txt"), toBytes("twice"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "dotdot.txt"));
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(folder)) written.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"ok.txt", "twice.txt"}));

    // A sub-folder that does not exist is not made: the write fails, earlier files stay.
    const OpenedProof nested = openMade(work, {{"files/first.txt", toBytes("1")}, {"files/sub/second.txt", toBytes("2")}},
                                        record);
    const auto other = dir_ / "other";
    std::filesystem::create_directories(other);
    // A relative name with a sub-folder is not treated as unsafe, so it is tried and fails for
    // lack of sub/. Extraction is not undone as a whole: first.txt, written before it, remains.
    EXPECT_THROW(nested.extractSync(other), std::system_error);
    EXPECT_EQ(readFile(other / "first.txt"), toBytes("1"));
    EXPECT_FALSE(std::filesystem::exists(other / "sub"));
}

// The record's timestamp files count as content, so an archive without entries is refused only
// when the record adds nothing either.
TEST_F(OpenProofTest, EmptyArchivesAndInjectedTimestampFiles) {
    const auto work = dir_ / "work";
    std::filesystem::create_directories(work);
    NotarisationModel record;
    record.fileHash = std::string(64, 'b');
    const auto empty = expectThrown<ProofActionError>([&] { openMade(work, {}, record); });
    EXPECT_EQ(std::string(empty.what()), "ui.notarisation_bundle_detail.archive_vide_apres_dechiffrement_le");

    // The record's token replaces an archive entry of that name and is listed
    // once; an undecodable token leaves only the certificate.
    record.tsSignatureB64 = base64Encode(toBytes("token"));
    record.tsCertificatePdfB64 = base64Encode(toBytes("%PDF-tsa"));
    const OpenedProof both = openMade(work, {{"jeton_horodatage_eidas.tsr", toBytes("old")}, {"metadata.json", toBytes("[1]")}}, record);
    // The token takes the place of the old entry instead of being added at the end; the
    // certificate, which had no entry, comes last.
    EXPECT_EQ(both.names(), (std::vector<std::string>{"jeton_horodatage_eidas.tsr", "metadata.json", "certificat_tsa_eidas.pdf"}));
    EXPECT_EQ(both.readSync("jeton_horodatage_eidas.tsr"), toBytes("token"));
    EXPECT_FALSE(both.metadata()); // not an object
    record.tsSignatureB64 = "not base64!";
    const OpenedProof onlyCertificate = openMade(work, {}, record);
    // The text with "!" cannot be decoded, so the token is left out without an error and the
    // certificate still opens.
    EXPECT_EQ(onlyCertificate.names(), (std::vector<std::string>{"certificat_tsa_eidas.pdf"}));
    EXPECT_TRUE(ProofDecryptionController::hasPreview(QStringLiteral("SCAN.PDF")));
    EXPECT_FALSE(ProofDecryptionController::hasPreview(QStringLiteral("scan.pdf.txt")));
}

TEST_F(OpenProofTest, ManifestKeepsItsOrderAndNulls) {
    NotarisationModel r;
    r.fileHash = std::string(64, 'c');
    r.title = "T";
    // Milliseconds, too large for 32 bits; the checks below expect it unchanged as a number and as
    // .123 in created_at.
    r.timestamp = 1750000000123;
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1750000000123));
    // The result has to keep insertion order, unlike plain nlohmann::json, which sorts its keys,
    // and has to show unset fields as null instead of leaving them out.
    const auto m = proofPackageManifest(r, at, "note");
    std::vector<std::string> keys;
    for (const auto& [k, v] : m.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"tarnwick_version", "created_at", "fileHash", "txid", "anchoringType",
                                              "pqcAlgorithm", "publicKey", "signature", "timestamp_ms", "title",
                                              "description", "fileName", "tsaProvider", "timestampedAt",
                                              "timestampStatus", "tsSignatureB64", "tsCertificatePdfB64", "note"}));
    EXPECT_EQ(m["created_at"], "2025-06-15T15:06:40.123Z");
    EXPECT_TRUE(m["txid"].is_null());
    EXPECT_TRUE(m["tsSignatureB64"].is_null());
    EXPECT_EQ(m["timestamp_ms"], 1750000000123);
    EXPECT_EQ(m["anchoringType"], "proofOnly");
}

TEST_F(OpenProofTest, PackageFileNames) {
    const std::string hash = "0123456789abcdef" + std::string(48, '0');
    // Characters outside the permitted set are dropped, and each run of blanks becomes one "_". In
    // the first title "°" and "/" vanish, and the blanks around the slash count as one run. An
    // empty title leaves two underscores in a row, and blanks at the ends are kept as "_".
    const std::vector<std::pair<std::string, std::string>> table = {
        {"Contrat n°12 / final", "Tarnwick_Contrat_n12_final_01234567.zip"},
        {"Été", "Tarnwick_t_01234567.zip"},
        {"", "Tarnwick__01234567.zip"},
        {" a  b\t", "Tarnwick__a_b__01234567.zip"},
    };
    for (const auto& [title, expected] : table) {
        NotarisationModel r;
        r.fileHash = hash;
        r.title = title;
        EXPECT_EQ(proofPackageFileName(r).toStdString(), expected) << title;
    }
}

TEST_F(OpenProofTest, PackageOfANotarisedProofReadsBackWithUnzip) {
    const NotarisationModel proof = notarise(AnchoringType::proofOnly, {{"a.txt", kReport}});
    ASSERT_TRUE(proof.tsSignatureB64);
    const Bytes archive = readFile(cacheOf(proof));
    ProofExportController exports(proof, source(), nullptr);
    QSignalSpy ready(&exports, &ProofExportController::packageReady);
    exports.exportPackage();
    ASSERT_TRUE(waitUntil([&] { return !ready.isEmpty(); }));
    EXPECT_FALSE(exports.isDownloading());
    EXPECT_EQ(ready.first().at(1).toString().toStdString(), "Tarnwick_Contrat_n12_final_" + proof.fileHash.substr(0, 8) + ".zip");
    // The signal carries the package itself as bytes; it is saved to a file because unzip needs a
    // path to read from.
    const QByteArray bytes = ready.first().first().toByteArray();
    const auto file = dir_ / "package.zip";
    writeFile(file, Bytes(bytes.begin(), bytes.end()));

    // An outside program reads the package, so the check does not rest on the project's own ZIP
    // code. -Z1 lists one name per line in archive order.
    EXPECT_EQ(run("unzip -Z1 '" + file.string() + "'"),
              "archive_chiffree.bin\njeton_horodatage_eidas.tsr\nmanifeste_preuve.json\n");
    const std::string inner = run("unzip -p '" + file.string() + "' archive_chiffree.bin");
    EXPECT_EQ(hashOf(toBytes(inner)), proof.fileHash);
    const std::string token = run("unzip -p '" + file.string() + "' jeton_horodatage_eidas.tsr");
    EXPECT_EQ(toBytes(token), *base64Decode(*proof.tsSignatureB64));
    const auto manifest = nlohmann::ordered_json::parse(run("unzip -p '" + file.string() + "' manifeste_preuve.json"));
    EXPECT_EQ(manifest.size(), 18u);
    EXPECT_EQ(manifest["fileHash"], proof.fileHash);
    EXPECT_EQ(manifest["txid"], *proof.txid);
    EXPECT_EQ(manifest["signature"], proof.signature);
    EXPECT_EQ(manifest["tsSignatureB64"], *proof.tsSignatureB64);
    EXPECT_EQ(archive, toBytes(inner));
}

// The missing txid makes the fetch throw; the caller has to see this as a packageFailed signal
// with some text and a controller that is no longer downloading.
TEST_F(OpenProofTest, PackageFailuresComeBackAsTheDownloadFailedMessage) {
    NotarisationModel noTxid;
    noTxid.fileHash = std::string(64, 'd');
    noTxid.anchoringType = AnchoringType::fullArchive;
    ProofExportController exports(noTxid, source(), nullptr);
    QSignalSpy failed(&exports, &ProofExportController::packageFailed);
    exports.exportPackage();
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_FALSE(exports.isDownloading());
    EXPECT_FALSE(failed.first().first().toString().isEmpty());

    PcapExportOptions options = PcapExportOptions::forRecord(noTxid);
    EXPECT_FALSE(options.telemetryAvailable);
    EXPECT_FALSE(options.withTelemetry);
}

} // namespace
} // namespace tw
