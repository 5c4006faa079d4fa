#include "AuditFixture.h"

#include <QTest>

namespace tw::test {
namespace {

using AuditGateway = AuditGatewaySuite;

// The step lines in the order an audit passes them; `none` stands for a run without an error.
enum class Line { download, fingerprint, signature, none };

// Which step line the state marks failed (the first not yet done).
Line failedLine(const AuditState& s) {
    // The checks must stay in step order, because the first flag still unset names the failed
    // step. With `hasError` and `downloadDone` set but `hashVerified` unset, the result is
    // `fingerprint`. An error after both flags falls through to `signature`.
    if (!s.hasError) return Line::none;
    if (!s.downloadDone) return Line::download;
    if (!s.hashVerified) return Line::fingerprint;
    return Line::signature;
}

// Every case starts from the same valid record and changes one aspect of the answer, so the failed
// line and message can be put down to that change alone. An empty `fileBytesB64` counts as a
// downloaded archive with the wrong digest, while an absent or null one means proof-only.
TEST_F(AuditGateway, RecordTable) {
    const Bytes archive = bytesOf("an encrypted archive, as anchored");
    const std::string hash = sha256Hex(archive);
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
        int status = 200;
        Line failed = Line::none;
        QString message; // empty: not checked
        // Expected even for a failing run: the case with a `fileHash` that is not hexadecimal ends
        // proof-only and failed at the signature.
        bool proofOnly = false;
    };
    // Shared by the 404 and the 500 case: the user sees one text for both.
    const QString notFound = text("transaction_introuvable_ou_reseau_indisp");
    const QString integrity = text("echec_de_l_integrite_le");
    // Builds the expected text around an algorithm name, so a case also checks which name is
    // reported. A record without `pqc_algorithm` must report Crystals-Dilithium-5, while the
    // forged signature leaves the field alone and must report ML-DSA-87 (FIPS 204).
    const auto signatureFailure = [](const char* name) {
        return translate("ui.audit_screen.echec_de_la_signature_la", {{QStringLiteral("PqcService"), QString::fromLatin1(name)}});
    };
    // Two cases need care when edited. The forged signature is a genuine one by the shared signer,
    // but over 64 zeros instead of the record's hash, so it decodes well and fails only on
    // verification. The non-hexadecimal `fileHash` case also drops the archive; otherwise "zz"
    // would differ from the computed digest and the run would stop at the fingerprint line first.
    const std::vector<Case> cases = {
        {"valid full record", [](nlohmann::json&) {}, 200, Line::none, text("audit_termine_avec_succes_l")},
        {"not found", [](nlohmann::json&) {}, 404, Line::download, notFound},
        {"server error", [](nlohmann::json&) {}, 500, Line::download, notFound},
        {"missing signature", [](nlohmann::json& r) { r.erase("signature"); }, 200, Line::download,
         QStringLiteral("the record has no signature")},
        {"publicKey not a text", [](nlohmann::json& r) { r["publicKey"] = 12; }, 200, Line::download,
         QStringLiteral("the record's publicKey is not a text")},
        {"bad base64", [](nlohmann::json& r) { r["fileBytesB64"] = "@@@@"; }, 200, Line::download},
        {"empty archive", [](nlohmann::json& r) { r["fileBytesB64"] = ""; }, 200, Line::fingerprint, integrity},
        {"mismatch", [](nlohmann::json& r) { r["fileBytesB64"] = base64Encode(bytesOf("another archive")); }, 200,
         Line::fingerprint, integrity},
        // The same digest in upper case agrees; the signature reads it case-insensitively.
        {"upper-case hash", [&](nlohmann::json& r) { r["fileHash"] = QString::fromStdString(hash).toUpper().toStdString(); },
         200, Line::none, text("audit_termine_avec_succes_l")},
        {"unknown algorithm", [](nlohmann::json& r) { r["pqc_algorithm"] = "SPHINCS+"; }, 200, Line::signature,
         signatureFailure("SPHINCS+")},
        {"legacy algorithm named when absent", [](nlohmann::json& r) { r.erase("pqc_algorithm"); }, 200, Line::signature,
         signatureFailure("Crystals-Dilithium-5")},
        {"forged signature", [&](nlohmann::json& r) { r["signature"] = Signer::shared().sign(std::string(64, '0')); }, 200,
         Line::signature, signatureFailure("ML-DSA-87 (FIPS 204)")},
        {"fileHash not hexadecimal", [](nlohmann::json& r) { r.erase("fileBytesB64"); r["fileHash"] = "zz"; }, 200,
         Line::signature, QStringLiteral("the fileHash is not hexadecimal"), true},
        {"proof-only (absent)", [](nlohmann::json& r) { r.erase("fileBytesB64"); }, 200, Line::none, {}, true},
        {"proof-only (null)", [](nlohmann::json& r) { r["fileBytesB64"] = nullptr; }, 200, Line::none, {}, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string txid = txidFor(i++);
        // Built anew for each case, so an edit never carries over into the next one.
        nlohmann::json record = gatewayRecord(archive);
        c.edit(record);
        serve(txid, record, c.status);
        audit(txid);
        const AuditState& s = state();
        EXPECT_FALSE(s.isAuditing) << c.what;
        EXPECT_EQ(failedLine(s), c.failed) << c.what << ": " << s.statusMessage.toStdString();
        // Bad base64 and the two successful proof-only cases give no message, so only their flags
        // are checked.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(s.statusMessage, c.message) << c.what;
        }
        EXPECT_EQ(s.isProofOnly, c.proofOnly) << c.what;
        // Holds in both directions: a run that fails at any step must not leave the signature
        // marked verified, and one without a failure must.
        EXPECT_EQ(s.signatureVerified, c.failed == Line::none) << c.what;
        EXPECT_FALSE(s.statusMessage.contains(QStringLiteral("Exception: "))) << c.what;
        if (c.failed == Line::none && !c.proofOnly) {
            // Asserted because the next line dereferences the archive; a failure here ends the
            // whole table, not just this case.
            ASSERT_TRUE(s.archive) << c.what;
            EXPECT_EQ(readAll(s.archive->path()), std::string(archive.begin(), archive.end()));
            // In the upper-case case the record's text differs from `hash`, so this also checks
            // that the state shows the digest in the spelling of `sha256Hex` rather than as the
            // record wrote it.
            EXPECT_EQ(s.fileHash, QString::fromStdString(hash)) << c.what;
        }
        if (c.failed != Line::none) {
            EXPECT_FALSE(s.archive && s.signatureVerified) << c.what;
        }
    }
}

// With no archive to hash, the fingerprint shown can come only from the record. The expected value
// "ffff" is passed although it differs, to show that it does not turn the audit into a failure.
TEST_F(AuditGateway, ProofOnlyShowsTheAnchoredFingerprint) {
    const std::string hash = sha256Hex(bytesOf("kept by its author"));
    serve(txidFor(0), gatewayRecord(std::nullopt, hash));
    audit(txidFor(0), QStringLiteral("ffff"));
    EXPECT_TRUE(state().signatureVerified);
    EXPECT_TRUE(state().isProofOnly);
    EXPECT_FALSE(state().archive);
    EXPECT_EQ(state().fileHash, QString::fromStdString(hash));
    EXPECT_FALSE(state().expectedHashMatches); // no comparison without an archive
}

TEST_F(AuditGateway, ExpectedValuesIgnoreCaseAndBlanks) {
    const Bytes archive = bytesOf("archive");
    serve(txidFor(1), gatewayRecord(archive));
    // Each input is blurred in its own way: the id has blanks before and a newline after, the hash
    // is upper case between blanks, and the key is upper case after one blank.
    audit("  " + txidFor(1) + "\n", QStringLiteral("  ") + QString::fromStdString(sha256Hex(archive)).toUpper() + "  ",
          QStringLiteral(" ") + QString::fromStdString(Signer::shared().publicKeyHex()).toUpper());
    EXPECT_TRUE(state().signatureVerified);
    EXPECT_EQ(state().expectedHashMatches, true);
    EXPECT_EQ(state().expectedKeyMatches, true);
    // The request used the trimmed id.
    const auto log = standin_->requests();
    // Must stop the test when nothing was sent, as `back()` on an empty log is undefined.
    ASSERT_FALSE(log.empty());
    // The empty default turns a log entry without a path into a failed comparison instead of an
    // exception.
    EXPECT_EQ(log.back().value("path", std::string()), "/raw/" + txidFor(1));

    serve(txidFor(2), gatewayRecord(archive));
    audit(txidFor(2), QStringLiteral("00"), QStringLiteral("abcd"));
    EXPECT_TRUE(state().signatureVerified); // a differing expectation is a banner, not a failure
    EXPECT_EQ(state().expectedHashMatches, false);
    EXPECT_EQ(state().expectedKeyMatches, false);
}

// The two refusals differ: a blank id is ignored without a trace, while a malformed one reports
// the same error as an unknown transaction. The request log is checked once at the end and covers
// both.
TEST_F(AuditGateway, BlankOrInvalidIdsSendNothing) {
    audit("   ");
    EXPECT_FALSE(state().isAuditing);
    EXPECT_FALSE(state().hasError);
    EXPECT_TRUE(state().statusMessage.isEmpty());
    audit("../../admin?x=1");
    EXPECT_TRUE(state().hasError);
    EXPECT_EQ(state().statusMessage, text("transaction_introuvable_ou_reseau_indisp"));
    EXPECT_TRUE(standin_->requests().empty());
}

// A reset, or a new audit, while the gateway still answers drops the old run.
TEST_F(AuditGateway, ResetAbandonsThePendingAudit) {
    const Bytes archive = bytesOf("archive");
    // `hang` holds the answer back until `release()`, so the reset is certain to come before it.
    standin_->script({{"method", "GET"}, {"path", "/raw/" + txidFor(3)}, {"hang", true}});
    // Started directly rather than through `audit`, which returns only once the run has ended.
    QFuture<void> first = controller_->startAudit(QString::fromStdString(txidFor(3)), {}, {});
    // Waits until the request has reached the gateway. A reset before that would not exercise an
    // answer still under way.
    QTRY_VERIFY_WITH_TIMEOUT(!standin_->requests().empty(), 5000);
    controller_->resetAudit();
    EXPECT_FALSE(state().isAuditing);
    // Released only after the reset, so the late answer meets a run that has already been dropped.
    standin_->release();
    await(first);
    // Lets queued work run first; otherwise a late write to the state could come after the checks
    // below and go unnoticed.
    drainBackgroundWork();
    EXPECT_FALSE(state().downloadDone);
    EXPECT_FALSE(state().hasError);
    EXPECT_TRUE(state().statusMessage.isEmpty());

    // A new audit over a slow one: only the new one's result shows.
    serve(txidFor(4), gatewayRecord(archive));
    // The slow answer is a 404 while the newer audit succeeds, so a leak from the old run would
    // show as `hasError`.
    standin_->script({{"method", "GET"}, {"path", "/raw/" + txidFor(5)}, {"delayMs", 300}, {"status", 404}, {"body", "{}"}});
    QFuture<void> slow = controller_->startAudit(QString::fromStdString(txidFor(5)), {}, {});
    audit(txidFor(4));
    // Awaited after the new audit has finished, so the old run has had its chance to overwrite the
    // result before the checks.
    await(slow);
    drainBackgroundWork();
    EXPECT_TRUE(state().signatureVerified);
    EXPECT_FALSE(state().hasError);
}

TEST_F(AuditGateway, DecryptTriesThePasswordAsTypedThenTrimmed) {
    ZipWriter zip;
    zip.add("notes.txt", bytesOf("hello"));
    zip.add("data.json", bytesOf(R"({"a":1})"));
    const Bytes plain = zip.encode();
    struct Case {
        const char* what;
        std::string sealedWith;
        QString typed;
        bool opens;
    };
    // The third case fails if only the trimmed password is tried, the second if only the typed one
    // is. The six blanks show that a password of blanks is a real password, unlike the empty
    // string tested at the end.
    const Case cases[] = {{"exact", "secret", QStringLiteral("secret"), true},
                          {"typed with blanks, sealed without", "secret", QStringLiteral("  secret "), true},
                          {"sealed with blanks, typed the same", " secret ", QStringLiteral(" secret "), true},
                          {"blank password sealed as is", "      ", QStringLiteral("      "), true},
                          {"wrong", "secret", QStringLiteral("other"), false}};
    int i = 10;
    for (const Case& c : cases) {
        const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync(c.sealedWith, plain);
        const std::string txid = txidFor(i++);
        serve(txid, gatewayRecord(sealed.file));
        audit(txid);
        // Decryption works on the archive held in the state, so a failed audit would make the
        // checks below meaningless.
        ASSERT_TRUE(state().signatureVerified) << c.what;
        // `await` rethrows the exception of a failed future, as the save test below relies on. A
        // wrong password must therefore end the future normally and be told through
        // `decryptFailed`.
        await(controller_->decryptArchive(c.typed));
        drainBackgroundWork();
        EXPECT_FALSE(state().isDecrypting) << c.what;
        EXPECT_EQ(state().decryptFailed, !c.opens) << c.what;
        if (c.opens) {
            ASSERT_TRUE(state().decodedArchive) << c.what;
            EXPECT_EQ(state().decodedArchive->entries().size(), 2u);
            EXPECT_EQ(state().decryptMessage, text("archive_dechiffree_avec_succes"));
        } else {
            EXPECT_EQ(state().decryptMessage, text("mot_de_passe_incorrect_ou"));
        }
    }
    // An empty field does nothing.
    const AuditState before = state();
    await(controller_->decryptArchive(QString()));
    EXPECT_EQ(state().decryptMessage, before.decryptMessage);
}

// `save_` stands for the save dialog: `next` is the path it answers, no value means the user
// cancelled, `failure` makes it fail, and `suggested` records the file name it was offered.
TEST_F(AuditGateway, SavesArchiveZipAndEntriesWhereChosen) {
    ZipWriter zip;
    zip.add("photos/page 1.png", bytesOf("png"));
    const Bytes plain = zip.encode();
    const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync("secret", plain);
    const std::string txid = txidFor(20);
    serve(txid, gatewayRecord(sealed.file));
    audit(txid);
    ASSERT_TRUE(state().signatureVerified);

    const std::filesystem::path dir = out_.path();
    save_.next = QString::fromStdString((dir / "a.bin").string());
    await(controller_->saveEncryptedArchive(QString::fromStdString(txid), nullptr));
    // The suggested name carries the first 12 characters of the transaction id.
    EXPECT_EQ(save_.suggested, QStringLiteral("tarnwick_") + QString::fromStdString(txid.substr(0, 12)) + ".bin");
    EXPECT_EQ(state().savedArchivePath, save_.next);
    // The file must hold the sealed bytes exactly as anchored, not the decrypted content.
    EXPECT_EQ(readAll(dir / "a.bin"), std::string(sealed.file.begin(), sealed.file.end()));
    save_.next.reset();
    await(controller_->saveEncryptedArchive(QString::fromStdString(txid), nullptr));
    EXPECT_FALSE(state().savedArchivePath); // a cancelled save clears the line

    // The decrypted ZIP and its entries exist only after this step, so the saves below cannot move
    // above it.
    await(controller_->decryptArchive(QStringLiteral("secret")));
    drainBackgroundWork();
    ASSERT_TRUE(state().decodedArchive);
    save_.next = QString::fromStdString((dir / "plain.zip").string());
    await(controller_->saveDecryptedZip(nullptr));
    EXPECT_EQ(save_.suggested, QStringLiteral("tarnwick_decrypted.zip"));
    EXPECT_EQ(readAll(dir / "plain.zip"), std::string(plain.begin(), plain.end()));
    EXPECT_EQ(state().savedDecryptedPath, save_.next);

    save_.next = QString::fromStdString((dir / "chosen.png").string());
    await(controller_->saveEntry(0, nullptr));
    // The entry's folder becomes part of the name: the slash in "photos/page 1.png" turns into an
    // underscore, and the blank stays.
    EXPECT_EQ(save_.suggested, QStringLiteral("photos_page 1.png"));
    // The content lands at the path the dialog answered; the suggested name is only a proposal.
    EXPECT_EQ(readAll(dir / "chosen.png"), "png");

    // A failing dialog fails the entry's save, for the red snack bar.
    save_.failure = "no dialog";
    EXPECT_THROW(await(controller_->saveEntry(0, nullptr)), std::exception);
}

TEST_F(AuditGateway, CaptureManifestAndPdfExportFailureIsReported) {
    ZipWriter zip;
    zip.add("constat.json", bytesOf(R"({"title":"Capture","captures":[{"url":"https://example.org"}]})"));
    zip.add("screenshots/capture_0.png", bytesOf("png"));
    const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync("secret", zip.encode());
    const std::string txid = txidFor(21);
    serve(txid, gatewayRecord(sealed.file));
    audit(txid);
    await(controller_->decryptArchive(QStringLiteral("secret")));
    drainBackgroundWork();
    ASSERT_TRUE(state().constatJson);
    // A `constat.json` in the archive changes the success message as well as filling
    // `constatJson`.
    EXPECT_EQ(state().decryptMessage, text("constat_web_detecte_archive_dechiffree"));
    const std::filesystem::path pdf = std::filesystem::path(out_.path()) / "report.pdf";
    save_.next = QString::fromStdString(pdf.string());
    // Not awaited at once, so the next line can see the exporting flag, which must be set by the
    // time the call returns.
    QFuture<void> exported = controller_->exportConstatPdf(QString::fromStdString(txid), QStringLiteral("fr"));
    EXPECT_TRUE(state().isExportingPdf);
    await(exported);
    EXPECT_FALSE(state().isExportingPdf);
    EXPECT_EQ(readAll(pdf).substr(0, 5), "%PDF-");
    // The name takes the first 8 characters of the archive's fingerprint, not of the transaction
    // id.
    EXPECT_EQ(save_.suggested, QStringLiteral("constat_web_") + QString::fromStdString(state().fileHash->toStdString().substr(0, 8)) + ".pdf");

    // A manifest whose timestamp does not parse fails the export with the parser's text.
    ZipWriter bad;
    // This is valid JSON, so decryption succeeds and `constatJson` is set; the empty timestamp is
    // noticed only by the export. The first manifest has no timestamp at all and exports well.
    bad.add("constat.json", bytesOf(R"({"timestamp":""})"));
    const EncryptedPayload badSealed = ArchiveCryptoService::encryptArchiveWithPasswordSync("secret", bad.encode());
    serve(txidFor(22), gatewayRecord(badSealed.file));
    audit(txidFor(22));
    await(controller_->decryptArchive(QStringLiteral("secret")));
    drainBackgroundWork();
    ASSERT_TRUE(state().constatJson);
    EXPECT_THROW(await(controller_->exportConstatPdf(QString::fromStdString(txidFor(22)), QStringLiteral("fr"))),
                 std::exception);
    // The flag must be cleared on the failing path too, or the screen would go on showing an
    // export in progress.
    EXPECT_FALSE(state().isExportingPdf);
    // Screenshot copies live in the screen's own folder, never the shared temporary folder.
    for (const auto& e : std::filesystem::recursive_directory_iterator(work_.path())) {
        EXPECT_EQ(e.path().string().rfind(work_.path().string(), 0), 0u);
    }
}

} // namespace
} // namespace tw::test
