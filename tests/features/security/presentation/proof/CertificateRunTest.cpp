/*
 * Runs the certificate of a notarised proof from start to end and checks what it leaves behind:
 * the PDF, its cache file per language, the merged Firestore write and the log. Most checks go
 * through runCertificate, which starts a run, gathers its signals into an Outcome and returns once
 * the run has finished or failed. Proofs come from the fixture's notarise() and are opened either
 * by password or with the key and archive a decryption tab already holds. The documents folder and
 * the recorded writes last for a whole test, so later runs in it see what earlier ones left.
 * Smaller tests cover the log line format, the sealed cloud text and the password candidates on
 * their own.
 */
#include "OpenProofFixture.h"

#include "core/crypto/cipher/AesGcm.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "features/security/data/records/ProofPassword.h"
#include "features/security/presentation/proof/ProofCertificateRun.h"
#include "features/pcap/PcapExportService.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"
#include "features/security/presentation/proof/ProofExport.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <QSignalSpy>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace tw {
namespace {

using namespace test;

// Keeps the merged writes; refuses them all when `refuse` is set.
class RecordingFirestore : public FirestoreClient {
public:
    // Reads answer with empty values, so commit is the one call that leaves something to check.
    FirestoreDocument get(const std::string&) override { return {}; }
    std::vector<FirestoreDocument> list(const std::string&) override { return {}; }
    std::vector<FirestoreDocument> query(const FirestoreQuery&) override { return {}; }
    std::int64_t count(const FirestoreQuery&) override { return 0; }
    void commit(const FirestoreBatch& batch) override {
        // Refusing comes before anything is stored, so a refused batch leaves `writes` as it was.
        if (refuse) throw std::runtime_error("offline");
        // The lock lets commit be called from a thread other than the test's.
        std::lock_guard lock(mutex);
        for (const auto& write : batch.writes()) writes.push_back(write);
    }
    std::mutex mutex;
    std::vector<FirestoreWrite> writes;
    bool refuse = false;
};

// Adds a recording Firestore and a private work folder to the fixture. Both are made anew for each
// test.
class CertificateRunTest : public OpenProofFixture {
protected:
    // What one run emitted. `finished` fills the result and `failed` the error. The handed key and
    // archive come from archiveDecrypted alone, so they stay empty when that signal is not sent,
    // as in the run that was given an opened archive.
    struct Outcome {
        std::optional<ProofCertificateRun::Result> result;
        QString error;
        QStringList lines;
        std::vector<int> steps;
        std::vector<double> progress;
        std::optional<SecretBytes> handedKey;
        std::optional<OpenedProof> handed;
        // Files of the documents folder and of the private folder while the
        // decrypted archive was still held.
        std::vector<std::string> docsWhileOpen;
        int privateFilesWhileOpen = 0;
    };

    // Builds a run over the fixture's services, listens to its signals and blocks until one of the
    // two closing signals arrives. Pass `decrypted` to hand over an archive that is already open,
    // with an empty password, or std::nullopt to have the run open it by password.
    Outcome runCertificate(const NotarisationModel& record, const QString& language,
                           std::optional<ProofCertificateRun::Decrypted> decrypted, const QString& password) {
        ProofCertificateRun::Collaborators c;
        c.source = source();
        c.firestore = firestore_;
        c.user = user_;
        c.documentsDir = docs_;
        c.workDir = private_;
        // Has to exist before the run, since the count taken in the archiveDecrypted slot iterates
        // over it and would throw on a missing folder.
        std::filesystem::create_directories(private_);
        // Waits the run asks for return at once, which keeps the tests short.
        c.pause = [](std::chrono::milliseconds) {};
        ProofCertificateRun run(c, record, language);
        Outcome out;
        bool done = false;
        QObject::connect(&run, &ProofCertificateRun::logLine, [&](const QString& line) { out.lines << line; });
        QObject::connect(&run, &ProofCertificateRun::stepChanged, [&](int step) { out.steps.push_back(step); });
        QObject::connect(&run, &ProofCertificateRun::progressChanged, [&](double p) { out.progress.push_back(p); });
        // Connected without a receiver, the lambda runs directly inside the emit, so both folders
        // are listed before the run goes on.
        QObject::connect(&run, &ProofCertificateRun::archiveDecrypted,
                         [&](const SecretBytes& key, const OpenedProof& opened) {
                             out.handedKey = key;
                             out.handed = opened;
                             out.docsWhileOpen = strayFiles();
                             for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(private_)) {
                                 ++out.privateFilesWhileOpen;
                             }
                         });
        QObject::connect(&run, &ProofCertificateRun::finished, [&](const ProofCertificateRun::Result& r) {
            out.result = r;
            done = true;
        });
        QObject::connect(&run, &ProofCertificateRun::failed, [&](const QString& e) {
            out.error = e;
            done = true;
        });
        run.start(std::move(decrypted), password);
        // A wait that runs out is recorded but does not stop here: the Outcome then has neither
        // result nor error, and the caller's own check on the result fails too.
        EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(120)));
        QCoreApplication::processEvents(); // lines queued before the end
        return out;
    }

    // The run gets this same object, so a test can read the writes or set `refuse` between two
    // runs.
    std::shared_ptr<RecordingFirestore> firestore_ = std::make_shared<RecordingFirestore>();
    // Built from dir_, which the base class has already made. It lies beside the documents folder,
    // so a file put in the wrong one of the two shows up.
    std::filesystem::path private_ = dir_ / "private";
};

TEST(ProgressLog, LinesParseBackToLevelAndMessage) {
    const QChar sep(0x1F);
    struct Case {
        QString line;
        ProgressLogLevel level;
        QString message;
    };
    // Only the first separator splits, so "a", separator, "b" comes back whole as a message. A
    // line without one is all message at level info. An unknown level word such as "warning" also
    // gives info, but is still cut off the message. Nothing after the separator gives an empty
    // message.
    const std::vector<Case> table = {
        {progressLogEntry(ProgressLogLevel::success, QStringLiteral("fait")), ProgressLogLevel::success, QStringLiteral("fait")},
        {progressLogEntry(ProgressLogLevel::error, QStringLiteral("a") + sep + QStringLiteral("b")), ProgressLogLevel::error,
         QStringLiteral("a") + sep + QStringLiteral("b")},
        {QStringLiteral("no separator"), ProgressLogLevel::info, QStringLiteral("no separator")},
        {QStringLiteral("warning") + sep + QStringLiteral("x"), ProgressLogLevel::info, QStringLiteral("x")},
        {QStringLiteral("step") + sep, ProgressLogLevel::step, QString()},
    };
    for (const auto& c : table) {
        const auto [level, message] = parseProgressLogEntry(c.line);
        EXPECT_EQ(level, c.level) << c.line.toStdString();
        EXPECT_EQ(message, c.message) << c.line.toStdString();
    }
    EXPECT_STREQ(certificateStepKey(6), "ui.notarisation_bundle_detail.sauvegarde_cache_backup_zk");
}

// The limit itself still fits; one character more does not. The second half opens a sealed PDF by
// hand, to pin the layout that stored copies depend on.
TEST(CloudCopy, LimitIsNineHundredThousandCharacters) {
    EXPECT_TRUE(ProofCertificateRun::cloudCopyFits(900000));
    EXPECT_FALSE(ProofCertificateRun::cloudCopyFits(900001));
    // The stored text opens with the key: nonce, tag, ciphertext.
    const SecretBytes key(Bytes(32, 7));
    const QByteArray pdf("%PDF-1.4 body");
    const auto sealed = *base64Decode(ProofCertificateRun::encryptPdfBytes(pdf, key));
    // 12 bytes of nonce and 16 of tag make the 28, so the 13-byte text seals to 41 bytes. This is
    // an ASSERT because the iterators below would run past the end of a shorter value.
    ASSERT_EQ(sealed.size(), 28u + static_cast<std::size_t>(pdf.size()));
    // The stored order is nonce, tag, ciphertext, while aes256GcmDecrypt wants the tag last. Bytes
    // 28 to the end are taken first, then bytes 12 to 27 are appended.
    Bytes cipherAndTag(sealed.begin() + 28, sealed.end());
    cipherAndTag.insert(cipherAndTag.end(), sealed.begin() + 12, sealed.begin() + 28);
    const Bytes plain = aes256GcmDecrypt(ByteView(key.data(), key.size()), ByteView(sealed.data(), 12), {}, cipherAndTag);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size())), pdf);
}

// Four states of one proof in a row: never run, run with a wrong password, run in French, run in
// English with a refused cloud copy. The order matters, as each check of the cache or of the
// writes counts on what came before.
TEST_F(CertificateRunTest, CachedPerLanguageOnlyWhenCompleteAndAWrongPasswordCachesNothing) {
    const NotarisationModel proof = notarise(AnchoringType::fullArchive, {{"a.txt", toBytes("contenu")}});
    EXPECT_FALSE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("fr")));

    // A wrong password: the error, no certificate, no cloud copy.
    const Outcome wrong = runCertificate(proof, QStringLiteral("fr"), std::nullopt, QStringLiteral("faux"));
    EXPECT_FALSE(wrong.result);
    EXPECT_FALSE(wrong.error.isEmpty());
    EXPECT_FALSE(wrong.handedKey);
    EXPECT_FALSE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("fr")));
    EXPECT_TRUE(firestore_->writes.empty());

    // The cache file gone: the gateway copy is checked, cached and opened.
    std::filesystem::remove(cacheOf(proof));
    const Outcome fr = runCertificate(proof, QStringLiteral("fr"), std::nullopt, QString::fromUtf8(kPassword));
    ASSERT_TRUE(fr.result) << fr.error.toStdString();
    EXPECT_TRUE(std::filesystem::exists(cacheOf(proof)));
    EXPECT_TRUE(fr.result->pdf.startsWith("%PDF"));
    // Made from the record's file name archive_1750000000123.zip: the extension is dropped, a
    // prefix is put in front and .pdf is added.
    EXPECT_EQ(fr.result->fileName.toStdString(), "Tarnwick_Preuve_archive_1750000000123.pdf");
    // Each step is announced once and in order; this run opens the archive itself and leaves none
    // out.
    EXPECT_EQ(fr.steps, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fr.progress.back(), 1.0);
    EXPECT_TRUE(fr.handedKey);
    const auto frCache = ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("fr"));
    ASSERT_TRUE(frCache);
    EXPECT_EQ(frCache->filename().string(), "pdf_cache_v4_fr_" + proof.fileHash + ".pdf");
    // The cache holds the very bytes handed to the caller, not a second rendering.
    EXPECT_EQ(readFile(*frCache), Bytes(fr.result->pdf.begin(), fr.result->pdf.end()));
    // The language is part of the cache name, so the French PDF does not answer for English.
    EXPECT_FALSE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("en")));
    // Unknown languages fall back to English.
    EXPECT_FALSE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("de")));
    EXPECT_EQ(parseProgressLogEntry(fr.lines.first()).first, ProgressLogLevel::step);

    // The cloud copy: merged into the proof's document.
    ASSERT_EQ(firestore_->writes.size(), 1u);
    EXPECT_EQ(firestore_->writes[0].path, std::string("users/") + kUid + "/bundles/" + proof.fileHash);
    EXPECT_TRUE(fr.result->cloudCopied);

    // English with the key of the decryption: nothing derived again.
    ProofDecryptionController tab(proof, source(), docs_);
    // The spy has to be in place before decrypt() starts, or the signal could be missed.
    QSignalSpy decrypted(&tab, &ProofDecryptionController::decrypted);
    tab.decrypt(QString::fromUtf8(kPassword));
    ASSERT_TRUE(waitUntil([&] { return !decrypted.isEmpty(); }, std::chrono::seconds(60)));
    firestore_->refuse = true; // a refused cloud copy does not end the run
    const Outcome en = runCertificate(proof, QStringLiteral("en"),
                                      ProofCertificateRun::Decrypted{*tab.derivedKey(), *tab.opened()}, QString());
    ASSERT_TRUE(en.result) << en.error.toStdString();
    // archiveDecrypted was not sent, so the run used the archive it was given. The password is
    // empty and could not have opened the proof.
    EXPECT_FALSE(en.handedKey);
    EXPECT_FALSE(en.result->cloudCopied);
    EXPECT_TRUE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("en")));
    // Raw lines begin with their level word, so filtering on "error" finds the entry for the
    // refused copy.
    EXPECT_TRUE(en.lines.filter(QStringLiteral("error")).size() >= 1);
}

TEST(ProofPassword, TriedAsTypedThenTrimmedWhenThatDiffersAndIsNotEmpty) {
    using List = std::vector<std::string>;
    // Only the outer blanks go; the one between the words belongs to the password.
    EXPECT_EQ(proofPasswordCandidates(" pass word "), (List{" pass word ", "pass word"}));
    EXPECT_EQ(proofPasswordCandidates("\tpass word\n"), (List{"\tpass word\n", "pass word"}));
    // Trimming changes nothing here, so there is one candidate and no pointless second attempt.
    EXPECT_EQ(proofPasswordCandidates("pass word"), (List{"pass word"}));
    // Trimmed, this would be empty, and an empty password is not tried.
    EXPECT_EQ(proofPasswordCandidates("   "), (List{"   "}));

    // Only a wrong password moves on; the first refusal is what is reported.
    List tried;
    int retries = 0;
    EXPECT_THROW(openWithProofPassword(
                     " x ",
                     [&](const std::string& p) -> int {
                         tried.push_back(p);
                         // Length 3 is " x " as typed and length 1 is the trimmed "x", so the two
                         // refusals carry different texts.
                         throw AuthenticationError(p.size() == 3 ? "first" : "second");
                     },
                     [&] { ++retries; }),
                 AuthenticationError);
    EXPECT_EQ(tried, (List{" x ", "x"}));
    // The retry callback runs between two attempts, not before the first: two tries, one call.
    EXPECT_EQ(retries, 1);
    tried.clear();
    EXPECT_THROW(openWithProofPassword(" x ",
                                       [&](const std::string& p) -> int {
                                           tried.push_back(p);
                                           throw std::runtime_error("torn archive");
                                       }),
                 std::runtime_error);
    // An error other than AuthenticationError says nothing about the password, so the trimmed form
    // is not tried.
    EXPECT_EQ(tried, (List{" x "}));
    // The opener's return value is passed through, here from the first candidate, and the retry
    // callback may be left out.
    EXPECT_EQ(openWithProofPassword(" x ", [](const std::string& p) { return p; }), " x ");
}

// A proof sealed with outer blanks opens with them; one sealed without
// them also opens when blanks were typed around it; in the decryption tab
// and the certificate run alike.
TEST_F(CertificateRunTest, PasswordsOpenAsTypedThenTrimmedInEveryRoad) {
    // The two proofs also differ in where their archive is kept, backend or gateway, so both
    // sources are covered.
    const NotarisationModel blanks = notarise(AnchoringType::proofOnly, {{"a.txt", toBytes("un")}}, " pass word ");
    const NotarisationModel bare = notarise(AnchoringType::fullArchive, {{"b.txt", toBytes("deux")}}, "pass word");
    struct Case {
        const NotarisationModel* proof;
        const char* typed;
        bool opens;
        bool retried;
    };
    // "pass word" on the proof with blanks fails without a retry, since blanks are taken off but
    // not added. " pass word " on the bare proof is refused as typed, then opens trimmed, which is
    // the one case with a retry line.
    const Case cases[] = {{&blanks, " pass word ", true, false},
                          {&blanks, "pass word", false, false},
                          {&bare, " pass word ", true, true},
                          {&bare, "pass word", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.proof == &blanks ? " on the proof with blanks" : " on the bare proof"));
        // The tab works in a folder of its own, so what it writes there cannot show up in docs_,
        // whose files the run below lists.
        const auto tabDir = dir_ / "tab";
        std::filesystem::create_directories(tabDir);
        ProofDecryptionController tab(*c.proof, source(), tabDir);
        QSignalSpy decrypted(&tab, &ProofDecryptionController::decrypted);
        QSignalSpy failed(&tab, &ProofDecryptionController::decryptionFailed);
        tab.decrypt(QString::fromUtf8(c.typed));
        // Either signal ends the wait, since one case is meant to fail.
        ASSERT_TRUE(waitUntil([&] { return !decrypted.isEmpty() || !failed.isEmpty(); }, std::chrono::seconds(60)));
        EXPECT_EQ(tab.isDecrypted(), c.opens);

        const Outcome run = runCertificate(*c.proof, QStringLiteral("fr"), std::nullopt, QString::fromUtf8(c.typed));
        EXPECT_EQ(run.result.has_value(), c.opens) << run.error.toStdString();
        const QString retry = translate("ui.proof_password_retry.nouvel_essai_sans_espaces");
        // The retry is told to the user once, as a log line holding the translated sentence; with
        // no second attempt it must be missing.
        EXPECT_EQ(run.lines.filter(retry).size(), c.retried ? 1 : 0);
        if (c.opens) {
            // Decrypted into the run's private folder, never the documents folder.
            EXPECT_EQ(run.privateFilesWhileOpen, 1);
            // strayFiles() already leaves out the archive caches. PDFs from earlier cases may
            // remain; any other name would be a decrypted file in the wrong folder.
            for (const std::string& name : run.docsWhileOpen) EXPECT_TRUE(name.starts_with("pdf_cache_")) << name;
        }
    }
}

TEST_F(CertificateRunTest, FailedDownloadEndsTheRunAndADraftWithoutArchiveIsNotCached) {
    const NotarisationModel proof = notarise(AnchoringType::fullArchive, {{"a.txt", toBytes("contenu")}});
    std::filesystem::remove(cacheOf(proof));
    // One 404 for this transaction's raw data. The cache file was removed above, so the run has to
    // ask the gateway and meets it.
    standin_->script({{"path", "/raw/" + *proof.txid}, {"status", 404}, {"body", "{}"}, {"times", 1}});
    const Outcome failed = runCertificate(proof, QStringLiteral("fr"), std::nullopt, QString::fromUtf8(kPassword));
    EXPECT_FALSE(failed.result);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_FALSE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("fr")));

    // The draft keeps the proof's file hash, so the last cache check looks for the same name a
    // cached draft would have.
    NotarisationModel draft = proof;
    draft.txid.reset();
    const Outcome bare = runCertificate(draft, QStringLiteral("fr"), std::nullopt, QString::fromUtf8(kPassword));
    ASSERT_TRUE(bare.result) << bare.error.toStdString();
    EXPECT_TRUE(bare.result->cacheFile.empty());
    EXPECT_FALSE(ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("fr")));
    // Without a txid step 4 is left out; the certificate is still built, but its cacheFile stays
    // empty.
    EXPECT_EQ(bare.steps, (std::vector<int>{1, 2, 3, 5, 6}));
}

// The main road's end: a notarised proof opened with its password, its
// files found byte for byte, its container checked by a reader that is not
// ours, its French certificate built and cached.
TEST_F(CertificateRunTest, NotarisedProofOpensExportsItsContainerAndItsFrenchCertificate) {
    // The two files differ in size and content, so one served in place of the other would be
    // noticed.
    const Bytes report = toBytes("rapport de constat");
    const Bytes photo = toBytes(std::string(5000, 'j'));
    const NotarisationModel proof =
        notarise(AnchoringType::proofOnly, {{"docs/report.txt", report}, {"camera/photo.bin", photo}});

    ProofDecryptionController tab(proof, source(), docs_);
    QSignalSpy decrypted(&tab, &ProofDecryptionController::decrypted);
    tab.decrypt(QString::fromUtf8(kPassword));
    ASSERT_TRUE(waitUntil([&] { return !decrypted.isEmpty(); }, std::chrono::seconds(60)));
    // Picked as docs/report.txt, but found in the archive under its bare name.
    EXPECT_EQ(tab.opened()->readSync("report.txt"), report);
    EXPECT_EQ(tab.opened()->readSync("photo.bin"), photo);

    ProofExportController exports(proof, source(), pcapService());
    QSignalSpy container(&exports, &ProofExportController::containerReady);
    exports.exportContainer(PcapExportOptions::forRecord(proof));
    ASSERT_TRUE(waitUntil([&] { return !container.isEmpty(); }, std::chrono::seconds(60)));
    // The signal carries the bytes first and the file name second; the name uses the first 12
    // characters of the file hash.
    EXPECT_EQ(container.first().at(1).toString().toStdString(), "preuve_" + proof.fileHash.substr(0, 12) + ".pcapc");
    const QByteArray bytes = container.first().first().toByteArray();
    const auto in = dir_ / "proof.pcapc";
    const auto out = dir_ / "report.json";
    writeFile(in, Bytes(bytes.begin(), bytes.end()));
    // Needs TW_PYTHON3 and TW_PCAP_READER in the environment. The quotes keep paths with blanks in
    // one piece, and 2>&1 puts the reader's errors into the test's output.
    const std::string command = std::string("'") + std::getenv("TW_PYTHON3") + "' '" + std::getenv("TW_PCAP_READER") +
                                "' '" + in.string() + "' '" + out.string() + "' 2>&1";
    // The reader must exit with zero before its report is parsed, as a failed one may have written
    // none.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto checked = nlohmann::json::parse(std::ifstream(out));
    EXPECT_EQ(checked["fileHash"], proof.fileHash);
    EXPECT_EQ(checked["txid"], *proof.txid);
    EXPECT_EQ(checked["imprint"], 0); // the authority stamped the fileHash itself
    // The record keeps the token in base64 and the report in hex, so it is decoded and encoded
    // again to compare.
    EXPECT_EQ(checked["token"], hexEncode(*base64Decode(*proof.tsSignatureB64)));
    EXPECT_EQ(checked["pqSignature"], proof.signature);

    const Outcome fr = runCertificate(proof, QStringLiteral("fr"),
                                      ProofCertificateRun::Decrypted{*tab.derivedKey(), *tab.opened()}, QString());
    ASSERT_TRUE(fr.result) << fr.error.toStdString();
    EXPECT_TRUE(fr.result->pdf.startsWith("%PDF"));
    // Compares the path the run returned with the one a later lookup finds; it also fails when
    // nothing was cached.
    EXPECT_EQ(fr.result->cacheFile, ProofCertificateRun::cachedPdf(docs_, proof.fileHash, QStringLiteral("fr")));
}

} // namespace
} // namespace tw
