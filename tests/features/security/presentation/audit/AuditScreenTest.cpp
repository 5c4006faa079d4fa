/*
 * Operates the audit screen as a user would, with keys and mouse clicks, and checks which cards
 * and widgets appear. The fixture puts the screen on top of the gateway suite, so scripted answers
 * pass through the real controller before they reach the widgets. Audits started from the screen
 * run in the background, so tests poll for a card before touching what it contains. The sheet test
 * skips the gateway and hands the controller a finished state.
 */
#include "AuditFixture.h"

#include "core/ui/widgets/ModalCard.h"
#include "features/security/presentation/audit/AuditScreens.h"

#include <QBuffer>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace tw::test {
namespace {

class AuditScreenTest : public AuditGatewaySuite {
protected:
    void SetUp() override {
        // Must come first: the screen is built on the container the base suite provides.
        AuditGatewaySuite::SetUp();
        screen_ = std::make_unique<AuditScreen>(*container_);
        // Takes out the pause between steps, so tests wait only for real work.
        screen_->controller()->setStepPause(0);
        screen_->resize(390, 844);
        screen_->show();
    }
    void TearDown() override {
        // The screen was built on the container, so it goes before the base suite tears its own
        // parts down.
        screen_.reset();
        AuditGatewaySuite::TearDown();
    }
    template <typename W>
    W* child(const char* name) const {
        // Gives null when no such widget exists, which the tests use to mean "not shown". Cards
        // come and go with the state, so look a widget up again after a change instead of keeping
        // the pointer.
        return screen_->findChild<W*>(QString::fromLatin1(name));
    }
    // Returns while the audit is still running; callers must wait for its outcome. The field is
    // cleared first because key clicks add to the text already there.
    void typeAndStart(const std::string& txid) {
        auto* field = child<QLineEdit>("auditTxid");
        field->clear();
        QTest::keyClicks(field, QString::fromStdString(txid));
        QTest::mouseClick(child<QPushButton>("auditStart"), Qt::LeftButton);
    }
    std::unique_ptr<AuditScreen> screen_;
};

TEST_F(AuditScreenTest, ProofOnlyEndsAtItsCard) {
    serve(txidFor(0), gatewayRecord(std::nullopt, sha256Hex(bytesOf("x"))));
    typeAndStart(txidFor(0));
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>("auditProofOnlyCard") != nullptr, 10000);
    // A proof-only audit has nothing to decrypt, so the screen stops here, yet the fingerprint
    // line still counts as done.
    EXPECT_EQ(child<QWidget>("auditStep2Card"), nullptr);
    EXPECT_EQ(child<QWidget>("stepFingerprint")->property("stepState").toString(), QStringLiteral("done"));
    EXPECT_NE(child<QWidget>("auditNewSearch"), nullptr);
}

TEST_F(AuditScreenTest, FailureMarksItsLineAndResetReturnsIdle) {
    serve(txidFor(1), nlohmann::json::object(), 404);
    typeAndStart(txidFor(1));
    QTRY_VERIFY_WITH_TIMEOUT(screen_->controller()->state().hasError, 10000);
    EXPECT_EQ(child<QWidget>("stepDownload")->property("stepState").toString(), QStringLiteral("failed"));
    // The id stays editable after a failure, so the user can correct it without starting a new
    // search.
    EXPECT_TRUE(child<QLineEdit>("auditTxid")->isEnabled());
    QTest::mouseClick(child<QPushButton>("auditNewSearch"), Qt::LeftButton);
    QTRY_VERIFY(child<QWidget>("auditReportCard") == nullptr);
    EXPECT_TRUE(child<QLineEdit>("auditTxid")->text().isEmpty());
}

TEST_F(AuditScreenTest, FullArchiveDecryptsAndPreviewsPrettyJson) {
    ZipWriter zip;
    zip.add("data.json", bytesOf(R"({"a":1})"));
    zip.add("blob.bin", Bytes{0xff, 0xfe, 0x00});
    const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync("secret", zip.encode());
    serve(txidFor(2), gatewayRecord(sealed.file));
    typeAndStart(txidFor(2));
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>("auditStep3Card") != nullptr, 10000);
    auto* password = child<QLineEdit>("auditPassword");
    // Typed with blanks around it although the archive was sealed without, so the trimmed second
    // attempt is exercised through the screen too.
    QTest::keyClicks(password, QStringLiteral(" secret "));
    QTest::mouseClick(child<QPushButton>("auditDecrypt"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(child<QTableWidget>("auditFileList") != nullptr, 20000);
    auto* list = child<QTableWidget>("auditFileList");
    ASSERT_EQ(list->rowCount(), 2);
    // Once the archive is open, the password can no longer be changed.
    EXPECT_FALSE(child<QLineEdit>("auditPassword")->isEnabled());

    screen_->previewEntry(0);
    // Looked up from the window rather than through `child`, which searches below the screen only.
    QTRY_VERIFY_WITH_TIMEOUT(screen_->window()->findChild<QPlainTextEdit*>(QStringLiteral("previewText")) != nullptr, 10000);
    EXPECT_EQ(screen_->window()->findChild<QPlainTextEdit*>(QStringLiteral("previewText"))->toPlainText(),
              QStringLiteral("{\n  \"a\": 1\n}"));
    EXPECT_TRUE(screen_->window()->findChild<QWidget*>(QStringLiteral("previewCopy"))->isVisible());
    QTest::mouseClick(screen_->window()->findChild<QToolButton*>(QStringLiteral("previewClose")), Qt::LeftButton);
    // Waits for the text to be gone, so the next preview cannot be confused with this one.
    QTRY_VERIFY(screen_->window()->findChild<QPlainTextEdit*>(QStringLiteral("previewText")) == nullptr);

    // Bytes that are not UTF-8: the binary notice, and nothing to copy.
    screen_->previewEntry(1);
    QTRY_VERIFY_WITH_TIMEOUT(screen_->window()->findChild<QLabel*>(QStringLiteral("previewNoticeTitle")) != nullptr, 10000);
    EXPECT_EQ(screen_->window()->findChild<QLabel*>(QStringLiteral("previewNoticeText"))->text(),
              text("ce_type_de_fichier_binaire"));
    // The copy button still exists here and is merely hidden, so visibility is checked, not
    // absence.
    EXPECT_FALSE(screen_->window()->findChild<QWidget*>(QStringLiteral("previewCopy"))->isVisible());
}

TEST_F(AuditScreenTest, ImagesOpenZoomable) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    ZipWriter zip;
    // The upper-case extension checks that images are recognised whatever the case of their name.
    zip.add("photo.PNG", Bytes(png.begin(), png.end()));
    const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync("secret", zip.encode());
    serve(txidFor(3), gatewayRecord(sealed.file));
    typeAndStart(txidFor(3));
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>("auditStep3Card") != nullptr, 10000);
    QTest::keyClicks(child<QLineEdit>("auditPassword"), QStringLiteral("secret"));
    // The Return key must start decryption just as the button does in the test above.
    QTest::keyClick(child<QLineEdit>("auditPassword"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(child<QTableWidget>("auditFileList") != nullptr, 20000);
    screen_->previewEntry(0);
    QTRY_VERIFY_WITH_TIMEOUT(screen_->window()->findChild<QWidget*>(QStringLiteral("auditImagePreview")) != nullptr, 10000);
}

// The preview sheet opens at 80 % of the window's height and its handle drags
// it between 50 % and 95 %, on the narrow and the wide frame alike.
TEST_F(AuditScreenTest, PreviewSheetDragsBetweenHalfAndNearlyFullHeight) {
    for (const QSize size : {QSize(390, 844), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        screen_->resize(size);
        AuditState state;
        // All three steps are marked done by hand, and an opened archive is supplied, so the sheet
        // can be tested without an audit or a password.
        state.downloadDone = state.hashVerified = state.signatureVerified = true;
        state.decodedArchive = archiveOf(screen_->controller()->workDir(), storedZip({{"notes.txt", "bonjour", {}}}));
        screen_->controller()->showPreview(std::move(state));
        screen_->previewEntry(0);
        ModalCard* sheet = ModalCard::current(screen_.get(), "auditPreviewSheet");
        ASSERT_NE(sheet, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<QPlainTextEdit*>(QStringLiteral("previewText")) != nullptr, 10000);
        auto* grip = sheet->findChild<QWidget*>(QStringLiteral("previewGrip"));
        ASSERT_NE(grip, nullptr);
        QWidget* card = sheet->card();
        const auto shareOfHeight = [&] { return double(card->height()) / size.height(); };
        EXPECT_NEAR(shareOfHeight(), 0.8, 0.01);
        // The sheet fills a narrow window but stops at 960: the frames give widths of 390 and 960.
        EXPECT_EQ(card->width(), std::min(size.width(), 960));

        // Drags the grip from its centre so that its centre ends at window height `y`.
        const auto dragTo = [&](double y) {
            const QPoint from = grip->rect().center();
            const QPoint fromInWindow = grip->mapTo(screen_.get(), from);
            const QPoint toInWindow(fromInWindow.x(), int(y));
            QTest::mousePress(grip, Qt::LeftButton, {}, from);
            // The grip moves with the sheet: each event is placed anew from the window.
            for (const QPoint at : {(fromInWindow + toInWindow) / 2, toInWindow}) {
                const QPoint local = grip->mapFrom(screen_.get(), at);
                // A move event names no button as its cause and lists the left one as held, which
                // is how Qt reports a drag.
                QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(grip->mapToGlobal(local)), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(grip, &move);
            }
            QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->mapFrom(screen_.get(), toInWindow));
        };
        // The drag steers the grip's centre while the table speaks of the sheet's top edge; adding
        // this offset converts one to the other. For a height of 800 and a top of 0.40, the centre
        // goes to 320 plus the offset, leaving a sheet of 480, a share of 0.60.
        const double centreBelowTop = grip->geometry().center().y();
        struct Case {
            double top; // where the drag asks the sheet's top edge to go, as a share of the height
            double share;
        };
        const Case cases[] = {
            {0.40, 0.60},  // inside the range: the top edge follows the pointer
            {-0.20, 0.95}, // above the window: held at 95 %
            {0.05, 0.95},
            {0.90, 0.50},  // towards the bottom: held at 50 %
            {0.25, 0.75},
        };
        // The cases share one sheet, each starting where the last one ended. The final one leaves
        // it at 0.75, which the checks after the loop depend on.
        for (const Case& c : cases) {
            dragTo(c.top * size.height() + centreBelowTop);
            // The tolerance is about 8 pixels at either height, enough for positions cut to whole
            // pixels.
            EXPECT_NEAR(shareOfHeight(), c.share, 0.01) << "top " << c.top;
            EXPECT_EQ(card->y() + card->height(), size.height()); // still against the bottom edge
        }
        // A press and release without moving leaves the sheet where it is.
        QTest::mouseClick(grip, Qt::LeftButton, {}, grip->rect().center());
        EXPECT_NEAR(shareOfHeight(), 0.75, 0.01);
        // The rest of the sheet does not drag it.
        QTest::mousePress(sheet->findChild<QWidget*>(QStringLiteral("previewName")), Qt::LeftButton);
        QTest::mouseRelease(sheet->findChild<QWidget*>(QStringLiteral("previewName")), Qt::LeftButton);
        EXPECT_NEAR(shareOfHeight(), 0.75, 0.01);
        // A resized window keeps the dragged share.
        screen_->resize(size.width(), size.height() - 100);
        // The share is kept, not the pixel height: 744 gives 558 and 700 gives 525. Polled,
        // because the new layout may follow the resize later.
        QTRY_COMPARE(card->height(), int((size.height() - 100) * 0.75));

        QTest::mouseClick(sheet->findChild<QToolButton*>(QStringLiteral("previewClose")), Qt::LeftButton);
        // The sheet must be gone before the next frame size, or `current` could return this one
        // again.
        QTRY_VERIFY(ModalCard::current(screen_.get(), "auditPreviewSheet") == nullptr);
    }
}

// A reset while the archive is decrypted drops the decryption's result.
TEST_F(AuditScreenTest, ResetDropsARunningDecryption) {
    ZipWriter zip;
    zip.add("a.txt", bytesOf("a"));
    const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync("secret", zip.encode());
    serve(txidFor(4), gatewayRecord(sealed.file));
    typeAndStart(txidFor(4));
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>("auditStep3Card") != nullptr, 10000);
    // Called on the controller rather than by a click, to obtain the future that is awaited below.
    QFuture<void> decrypting = screen_->controller()->decryptArchive(QStringLiteral("secret"));
    // Confirms that decryption is under way, so the reset below really interrupts it.
    EXPECT_TRUE(screen_->controller()->state().isDecrypting);
    screen_->resetAudit();
    await(decrypting);
    // The dropped decryption may still have queued work; it must run before its lack of effect can
    // be checked.
    drainBackgroundWork();
    EXPECT_FALSE(screen_->controller()->state().decodedArchive);
    EXPECT_FALSE(screen_->controller()->state().decryptedZip);
    EXPECT_EQ(child<QWidget>("auditReportCard"), nullptr);
}

} // namespace
} // namespace tw::test
