/*
 * Follows a notarised proof from locating its encrypted archive to decrypting, listing,
 * extracting, certifying and packing it. A record comes from notarise() or is filled in by hand;
 * source() finds its archive by road among cache file, backend vault and gateway, and the
 * controllers turn the result into an OpenedProof or a package. standin_ answers the requests and
 * can be scripted to refuse one, so a scripted reply must be used up or cleared before an
 * unrelated fetch. Other tests skip fetching and open ZIPs encrypted on the spot, some with
 * hostile names or false sizes.
 */
#include "OpenProofFixture.h"

#include "core/crypto/hash/Sha256.h"
#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/data/pdf/ProofPdfBuilder.h"
#include "features/security/presentation/proof/OpenedProof.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"
#include "features/security/presentation/proof/ProofExport.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <zlib.h>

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

// Runs the command through the shell and returns its standard output. Standard error and the exit
// status are not returned, so a failed command is noticed only when its output is compared.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "<no shell>";
    // With an item size of 1, fread returns a byte count, and append(buffer, n) keeps NUL bytes,
    // which matters for the binary entries read with unzip -p. The loop ends at the first read of
    // 0 bytes.
    char buffer[4096];
    while (const auto n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class OpenProofTest : public OpenProofFixture {
protected:
    // Decrypts through the controller as the tab does; the error text, or "" on success.
    std::string decryptWith(ProofDecryptionController& controller, const QString& password) {
        QSignalSpy done(&controller, &ProofDecryptionController::decrypted);
        QSignalSpy failed(&controller, &ProofDecryptionController::decryptionFailed);
        controller.decrypt(password);
        // Either signal ends the wait. After 60 seconds without one this expectation fails, and
        // the empty return value must then not be read as success.
        EXPECT_TRUE(waitUntil([&] { return !done.isEmpty() || !failed.isEmpty(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(controller.isDecrypting());
        return failed.isEmpty() ? std::string() : failed.first().first().toString().toStdString();
    }
};

// Goes through the roads with cache files, then without them, then through the failures. The order
// matters: later steps rely on the cache files removed earlier and on scripted replies having been
// used up.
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
    // One 404 for the next gateway request only. The fetch below uses it up, so the later
    // certificate fetch without a cache file reaches the gateway normally.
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
    // Removed again for the error cases: with a cache file, a refused gateway request on the
    // decryption road would end in ArchiveOrigin::cache instead of an error.
    std::filesystem::remove(cacheOf(fullProof));

    // Errors, each with its own key and status; no fallback to the other source.
    struct Case {
        const char* what;
        NotarisationModel record;
        ArchiveRoad road;
        nlohmann::json script;
        std::string key;
        std::string status;
    };
    const std::string bundle = "ui.notarisation_bundle_detail.";
    NotarisationModel noTxid = fullProof;
    noTxid.txid.reset();
    // Valid base64 with the wrong content: the reply decodes, so only the comparison with the
    // record's fileHash can refuse it.
    const std::string other = base64Encode(toBytes("some other archive"));
    // In nlohmann::json a braced list of string-keyed pairs becomes an object, and nullptr becomes
    // null, which means no scripted reply. A missing txid has two keys: one for decryption and one
    // ending in _2 for the package.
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
            // A single refusal: if fetchSync quietly asked again it would get the normal reply,
            // nothing would be thrown and the case would fail.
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
    // Each step keeps the new state in seed and uses its top byte; unsigned arithmetic wraps at
    // 2^32. From 12345 the first state is 87628868, and 87628868 >> 24 gives the byte 5.
    for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const NotarisationModel vaultProof = notarise(AnchoringType::proofOnly, {{"a.bin", noise}});
    const NotarisationModel fullProof = notarise(AnchoringType::fullArchive, {{"b.bin", noise}});
    std::filesystem::remove(cacheOf(vaultProof));
    std::filesystem::remove(cacheOf(fullProof));
    auto src = source();
    for (NotarisationModel record : {vaultProof, fullProof}) {
        SCOPED_TRACE(record.anchoringType == AnchoringType::proofOnly ? "vault" : "gateway");
        // The peer serves the real archive, far more than this record announces.
        record.fileSize = 16;
        // 16 announced bytes stand against an archive built around 262144 bytes of noise, so the
        // excess is far beyond what the limit adds for the JSON around the data.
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
    ASSERT_TRUE(vaultProof.tsSignatureB64);

    // A wrong password: an error, no key, the tab stays in its password view.
    ProofDecryptionController controller(vaultProof, source(), docs_);
    EXPECT_NE(decryptWith(controller, QStringLiteral("mot de passe")), "");
    EXPECT_FALSE(controller.isDecrypted());
    EXPECT_FALSE(controller.derivedKey());
    // An empty field does nothing.
    QSignalSpy busy(&controller, &ProofDecryptionController::decryptingChanged);
    controller.decrypt(QString());
    EXPECT_TRUE(busy.isEmpty());

    // The right one, typed with its blanks, from the backend vault.
    EXPECT_EQ(decryptWith(controller, QString::fromUtf8(kPassword)), "");
    ASSERT_TRUE(controller.isDecrypted());
    ASSERT_TRUE(controller.derivedKey());
    const OpenedProof& opened = *controller.opened();
    // The folders docs/ and camera/ are gone from the names. metadata.json and the token were not
    // passed to notarise() as files; they are listed after the two that were.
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
    // One 404, used up by the controller made next. The cache file of fullProof has not been
    // removed in this test, so it can take over.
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
    // Has to be on disk before the next line, because the key is derived from the file itself
    // together with the password.
    writeFile(file, payload.file);
    // The file is not checked against record.fileHash here: tests pass made-up hashes such as 64
    // times 'a' and still expect the opening to succeed. That comparison is part of fetching a
    // download.
    return OpenedProof::openSync(ArchiveCryptoService::deriveArchiveKeyFromFileSync(file, "pw"), file, record, dir);
}

TEST_F(OpenProofTest, HostileEntryNamesNeverLeaveTheChosenFolder) {
    NotarisationModel record;
    record.fileHash = std::string(64, 'a');
    const auto work = dir_ / "work";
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
    // "files/" is removed wherever it stands: "files/files/twice.txt" becomes "twice.txt", and
    // ".files/./dotdot.txt" becomes "../dotdot.txt". A check made on the name before this
    // rewriting would miss the second one.
    EXPECT_EQ(opened.names(),
              (std::vector<std::string>{"ok.txt", "../escape.txt", "../dotdot.txt", "/tmp/absolute.txt", "twice.txt"}));
    const auto result = opened.extractSync(folder);
    EXPECT_EQ(result.written, 2);
    // "/tmp/absolute.txt" holds no "..", but std::filesystem drops the left side when an absolute
    // path is appended: folder / "/tmp/absolute.txt" is just /tmp/absolute.txt.
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"../escape.txt", "../dotdot.txt", "/tmp/absolute.txt"}));
    EXPECT_EQ(readFile(folder / "ok.txt"), toBytes("ok"));
    EXPECT_EQ(readFile(folder / "twice.txt"), toBytes("twice"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "dotdot.txt"));
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(folder)) written.push_back(e.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"ok.txt", "twice.txt"}));

    // A sub-folder that does not exist is not made: the write fails, earlier files stay.
    const OpenedProof nested = openMade(work, {{"files/first.txt", toBytes("1")}, {"files/sub/second.txt", toBytes("2")}},
                                        record);
    const auto other = dir_ / "other";
    std::filesystem::create_directories(other);
    // "sub/second.txt" stays inside the folder and is therefore not skipped; writing it fails
    // because sub/ is absent. Entries are written in archive order, so first.txt is already there
    // by then.
    EXPECT_THROW(nested.extractSync(other), std::system_error);
    EXPECT_EQ(readFile(other / "first.txt"), toBytes("1"));
    EXPECT_FALSE(std::filesystem::exists(other / "sub"));
}

// A ZIP whose entries lie about their size: each one deflates `zeros` zero
// bytes but declares `declared` (local and central headers alike). Built a
// piece at a time, so the test itself never holds what the entries inflate to.
struct LyingEntry {
    std::string name;
    // Bytes the entry really inflates to; 0 is allowed and gives an empty deflate stream.
    std::uint64_t zeros;
    std::uint32_t declared;
};
// Lays the archive out as ZIP requires: a local header and data per entry, then the central
// directory, then the end record. Compressed sizes, checksums and offsets are true, so a reader
// gets as far as inflating, and only the declared size is false.
Bytes lyingZip(const std::vector<LyingEntry>& entries) {
    Bytes zip, central;
    auto put16 = [](Bytes& b, std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto put32 = [&](Bytes& b, std::uint32_t v) {
        put16(b, std::uint16_t(v));
        put16(b, std::uint16_t(v >> 16));
    };
    for (const LyingEntry& e : entries) {
        Bytes data;
        z_stream z{};
        // The negative window size selects raw deflate, without the zlib header and trailer, which
        // is the form ZIP entries hold.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::vector<std::uint8_t> in(1 << 20, 0), out(1 << 20);
        uLong crc = crc32(0, nullptr, 0);
        // The end test sits at the bottom so that an entry of 0 bytes still gets one round with
        // Z_FINISH. An entry of 256 MiB takes 256 rounds of 1 MiB.
        for (std::uint64_t left = e.zeros;;) {
            const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, in.size()));
            left -= n;
            crc = crc32(crc, in.data(), n);
            z.next_in = in.data();
            z.avail_in = n;
            // A completely filled output buffer may mean that more is waiting, so deflate is
            // called again with fresh space until some of it is left over.
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
                data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
            } while (z.avail_out == 0);
            if (left == 0) break;
        }
        deflateEnd(&z);
        // Taken before the local header is appended, because the central record has to point at
        // that header's first byte.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        // Local and central headers share most fields. The central one adds a version in front and
        // the comment length, disk, attributes and offset before the name: 46 bytes against 30,
        // the name not counted.
        auto header = [&](Bytes& b, bool isCentral) {
            put32(b, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral) put16(b, 20);
            put16(b, 20);
            put16(b, 0);
            put16(b, 8); // deflate
            put16(b, 0);
            put16(b, 0x21);
            put32(b, static_cast<std::uint32_t>(crc));
            put32(b, static_cast<std::uint32_t>(data.size()));
            // The one false number, written alike in both headers, so comparing them reveals
            // nothing.
            put32(b, e.declared);
            put16(b, static_cast<std::uint16_t>(e.name.size()));
            put16(b, 0);
            if (isCentral) {
                put16(b, 0);
                put16(b, 0);
                put16(b, 0);
                put32(b, 0);
                put32(b, offset);
            }
            b.insert(b.end(), e.name.begin(), e.name.end());
        };
        header(zip, false);
        zip.insert(zip.end(), data.begin(), data.end());
        header(central, true);
    }
    // Read before central is appended, when the size of zip is exactly where the directory begins.
    const auto centralOffset = static_cast<std::uint32_t>(zip.size());
    zip.insert(zip.end(), central.begin(), central.end());
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<std::uint16_t>(entries.size()));
    put16(zip, static_cast<std::uint16_t>(entries.size()));
    put32(zip, static_cast<std::uint32_t>(central.size()));
    put32(zip, centralOffset);
    put16(zip, 0);
    return zip;
}

// The peak resident memory since the last reset, in bytes.
std::uint64_t peakResidentBytes() {
    // Linux gives the value as text in kB. For "VmHWM:  2048 kB", substr(6) cuts the label, stoull
    // skips the blanks and stops before "kB", and the result is 2048 * 1024 = 2097152.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}
// On Linux, writing 5 here sets the peak back to the memory in use now. The buffered text goes out
// when clear is destroyed on return, before the caller reads the new peak. The result is false
// when the file cannot be opened.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

// Entries that inflate to 256 MiB and 1 GiB go through the decoder, the certificate, extraction
// and the preview. All four have to stop at the declared size; for the last three the memory peak
// also shows that nothing is inflated whole and checked afterwards.
TEST_F(OpenProofTest, EntriesThatLieAboutTheirSizeAreRefusedAtTheirDeclaredSize) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    const Bytes photoZip = lyingZip({{"photo.jpg", 256 * MiB, 16}, {"metadata.json", 0, 0}});
    const Bytes bombZip = lyingZip({{"scan.pdf", 1024 * MiB, 1000}});
    ASSERT_LT(photoZip.size() + bombZip.size(), 4 * MiB);

    // In memory too: the whole-archive decoder stops at the declared size.
    EXPECT_THROW(decodeZip(photoZip), ZipError);
    EXPECT_THROW(decodeZip(bombZip), ZipError);

    const auto work = dir_ / "work";
    std::filesystem::create_directories(work);
    auto open = [&](const Bytes& zip) {
        const EncryptedPayload payload = ArchiveCryptoService::encryptArchiveWithPasswordSync("pw", zip);
        // Both calls use this file, so opening bomb overwrites it while photo is still needed. The
        // checks on photo below therefore rely on an OpenedProof that no longer depends on the
        // file.
        const auto file = work / "lying.bin";
        writeFile(file, payload.file);
        return OpenedProof::openSync(ArchiveCryptoService::deriveArchiveKeyFromFileSync(file, "pw"), file, {}, work);
    };
    const OpenedProof photo = open(photoZip);
    const OpenedProof bomb = open(bombZip);
    EXPECT_EQ(photo.sizeOf("photo.jpg"), 16u);

    // Reset after the archives have been built, encrypted and opened, so that an earlier, higher
    // peak cannot hide growth in the steps below.
    const bool measured = resetPeakResident();
    const std::uint64_t before = peakResidentBytes();
    // The certificate: the photo is refused with its reason, not read whole.
    const OpenedProof::CertificateFiles files = photo.certificateFilesSync(64 * MiB);
    // The declared 16 bytes pass the 64 MiB limit, so the refusal comes from inflating beyond 16.
    ASSERT_EQ(files.refused.size(), 1u);
    EXPECT_EQ(files.refused[0].first, "photo.jpg");
    EXPECT_TRUE(files.refused[0].second.contains(QStringLiteral("declared 16"))) << files.refused[0].second.toStdString();
    // Extraction: an error, and nothing of the entry left in the folder.
    const auto out = dir_ / "out";
    std::filesystem::create_directories(out);
    EXPECT_THROW(bomb.extractSync(out), ZipError);
    // photo.jpg stands first in its archive and its error ends the extraction, so metadata.json is
    // not written either.
    EXPECT_THROW(photo.extractSync(out), ZipError);
    EXPECT_TRUE(std::filesystem::is_empty(out));
    // The preview.
    EXPECT_THROW(bomb.readSync("scan.pdf"), ZipError);
    // Skipped where the peak could not be reset, since the difference would then say little. 64
    // MiB lies well under 256 MiB and 1 GiB, so holding either entry whole would break the bound.
    if (measured) {
        EXPECT_LT(peakResidentBytes() - before, 64 * MiB);
    }
}

// Makes a small real JPEG in memory. The image is filled first because QImage leaves new pixels
// uninitialised, and the buffer has to be open for writing before save() can use it.
QByteArray jpegBytes() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Photos entries name their files whatever the extension ("photo_<i>" for
// one without fileName); one over the size limit is told with its index.
TEST_F(OpenProofTest, EveryFileThePhotosNameReachesTheAnnex) {
    const auto work = dir_ / "work";
    std::filesystem::create_directories(work);
    const QByteArray picture = jpegBytes();
    const Bytes pictureBytes(picture.begin(), picture.end());
    // Three photos, counted from 1: the first has no fileName and so means photo_1, the second is
    // big.raw, the third names a file the archive lacks. json::object() is spelled out because {}
    // would give null.
    const nlohmann::json metadata = {
        {"photos", nlohmann::json::array({nlohmann::json::object(), {{"fileName", "big.raw"}}, {{"fileName", "gone.jpg"}}})}};
    NotarisationModel record;
    record.fileHash = std::string(64, 'c');
    record.title = "Constat";
    record.fileName = "archive.zip";
    const OpenedProof opened = openMade(work,
                                        {{"files/photo_1", pictureBytes},
                                         {"files/big.raw", Bytes(4096, 1)},
                                         {"metadata.json", toBytes(metadata.dump())}},
                                        record);
    // big.raw with its 4096 bytes is over the limit of 1024, while the JPEG has to stay within it
    // for refused to hold a single file.
    const OpenedProof::CertificateFiles files = opened.certificateFilesSync(1024);
    ASSERT_EQ(files.refused.size(), 1u);
    EXPECT_EQ(files.refused[0].first, "big.raw");

    ProofPdfInputs in;
    in.record = record;
    in.generatedAt = QDateTime::currentDateTimeUtc();
    in.files = files.files;
    in.refusedFiles = files.refused;
    in.metadata = opened.metadata();
    std::vector<std::pair<int, int>> progress;
    std::vector<std::optional<int>> warned;
    in.onPhotoProgress = [&](int i, int n) { progress.emplace_back(i, n); };
    in.onPhotoWarning = [&](std::optional<int> i, const QString&) { warned.push_back(i); };
    const PdfDocumentPlan plan = ProofPdfBuilder::plan(in, PdfDocumentLocale::load(QStringLiteral("fr")));
    // Only photo 1 of 3 reports progress; neither the refused file nor the absent one does.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_EQ(warned, (std::vector<std::optional<int>>{2})); // the missing file tells nothing
    const auto& last = plan.pages.back();
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](const PdfOp& op) {
        return op.kind == PdfOp::Kind::image && !op.encoded.isEmpty();
    }));
}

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
    // The replaced token keeps the place of the old entry, first in the list; the certificate is
    // new and goes to the end.
    EXPECT_EQ(both.names(), (std::vector<std::string>{"jeton_horodatage_eidas.tsr", "metadata.json", "certificat_tsa_eidas.pdf"}));
    EXPECT_EQ(both.readSync("jeton_horodatage_eidas.tsr"), toBytes("token"));
    EXPECT_FALSE(both.metadata()); // not an object
    record.tsSignatureB64 = "not base64!";
    const OpenedProof onlyCertificate = openMade(work, {}, record);
    // The archive has no entries, as in the failing case above, but the record's certificate alone
    // is enough for it to open.
    EXPECT_EQ(onlyCertificate.names(), (std::vector<std::string>{"certificat_tsa_eidas.pdf"}));
    EXPECT_TRUE(ProofDecryptionController::hasPreview(QStringLiteral("SCAN.PDF")));
    EXPECT_FALSE(ProofDecryptionController::hasPreview(QStringLiteral("scan.pdf.txt")));
}

TEST_F(OpenProofTest, ManifestKeepsItsOrderAndNulls) {
    NotarisationModel r;
    r.fileHash = std::string(64, 'c');
    r.title = "T";
    r.timestamp = 1750000000123;
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1750000000123));
    const auto m = proofPackageManifest(r, at, "note");
    // The keys have to come out in the order they were inserted, which plain nlohmann::json would
    // not keep, since it sorts them. Unset optional fields are listed too.
    std::vector<std::string> keys;
    for (const auto& [k, v] : m.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"tarnwick_version", "created_at", "fileHash", "txid", "anchoringType",
                                              "pqcAlgorithm", "publicKey", "signature", "timestamp_ms", "title",
                                              "description", "fileName", "tsaProvider", "timestampedAt",
                                              "timestampStatus", "tsSignatureB64", "tsCertificatePdfB64", "note"}));
    // 1750000000123 ms splits into 1750000000 whole seconds and the 123 ms kept after the point;
    // the final Z marks UTC.
    EXPECT_EQ(m["created_at"], "2025-06-15T15:06:40.123Z");
    EXPECT_TRUE(m["txid"].is_null());
    EXPECT_TRUE(m["tsSignatureB64"].is_null());
    EXPECT_EQ(m["timestamp_ms"], 1750000000123);
    EXPECT_EQ(m["anchoringType"], "proofOnly");
}

TEST_F(OpenProofTest, PackageFileNames) {
    const std::string hash = "0123456789abcdef" + std::string(48, '0');
    // Unwanted characters go before runs of blanks become one underscore: without "/", the blanks
    // on both sides of it meet and give a single "_". Accented letters are dropped too, which
    // leaves "t" of "Été". Nothing is trimmed, so " a  b\t" gives "_a_b_" between the fixed
    // underscores.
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
    // A file, not bytes: kept while the controller lives.
    const auto file = std::filesystem::path(ready.first().first().toString().toStdString());
    ASSERT_TRUE(std::filesystem::is_regular_file(file));

    // -Z1 prints one entry name per line in archive order, so the order is checked too. The single
    // quotes keep a path with blanks together for the shell.
    EXPECT_EQ(run("unzip -Z1 '" + file.string() + "'"),
              "archive_chiffree.bin\njeton_horodatage_eidas.tsr\nmanifeste_preuve.json\n");
    const std::string inner = run("unzip -p '" + file.string() + "' archive_chiffree.bin");
    EXPECT_EQ(hashOf(toBytes(inner)), proof.fileHash);
    const std::string token = run("unzip -p '" + file.string() + "' jeton_horodatage_eidas.tsr");
    EXPECT_EQ(toBytes(token), *base64Decode(*proof.tsSignatureB64));
    const auto manifest = nlohmann::ordered_json::parse(run("unzip -p '" + file.string() + "' manifeste_preuve.json"));
    // The 17 fixed keys and the note; keys with a null value count as well.
    EXPECT_EQ(manifest.size(), 18u);
    EXPECT_EQ(manifest["fileHash"], proof.fileHash);
    EXPECT_EQ(manifest["txid"], *proof.txid);
    EXPECT_EQ(manifest["signature"], proof.signature);
    EXPECT_EQ(manifest["tsSignatureB64"], *proof.tsSignatureB64);
    EXPECT_EQ(archive, toBytes(inner));
}

// Without a txid the package road throws for want of a transaction, and the controller has to
// report that through packageFailed instead of letting the exception out.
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
