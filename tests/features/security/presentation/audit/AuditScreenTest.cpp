#include "AuditFixture.h"

#include "features/security/presentation/audit/AuditScreens.h"

#include <QBuffer>
#include <QLabel>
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
        AuditGatewaySuite::SetUp();
        screen_ = std::make_unique<AuditScreen>(*container_);
        screen_->controller()->setStepPause(0);
        screen_->resize(390, 844);
        screen_->show();
    }
    void TearDown() override {
        screen_.reset();
        AuditGatewaySuite::TearDown();
    }
    template <typename W>
    W* child(const char* name) const {
        return screen_->findChild<W*>(QString::fromLatin1(name));
    }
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
    EXPECT_EQ(child<QWidget>("auditStep2Card"), nullptr);
    EXPECT_EQ(child<QWidget>("stepFingerprint")->property("stepState").toString(), QStringLiteral("done"));
    EXPECT_NE(child<QWidget>("auditNewSearch"), nullptr);
}

TEST_F(AuditScreenTest, FailureMarksItsLineAndResetReturnsIdle) {
    serve(txidFor(1), nlohmann::json::object(), 404);
    typeAndStart(txidFor(1));
    QTRY_VERIFY_WITH_TIMEOUT(screen_->controller()->state().hasError, 10000);
    EXPECT_EQ(child<QWidget>("stepDownload")->property("stepState").toString(), QStringLiteral("failed"));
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
    QTest::keyClicks(password, QStringLiteral(" secret "));
    QTest::mouseClick(child<QPushButton>("auditDecrypt"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(child<QTableWidget>("auditFileList") != nullptr, 20000);
    auto* list = child<QTableWidget>("auditFileList");
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_FALSE(child<QLineEdit>("auditPassword")->isEnabled());

    screen_->previewEntry(0);
    QTRY_VERIFY_WITH_TIMEOUT(screen_->window()->findChild<QPlainTextEdit*>(QStringLiteral("previewText")) != nullptr, 10000);
    EXPECT_EQ(screen_->window()->findChild<QPlainTextEdit*>(QStringLiteral("previewText"))->toPlainText(),
              QStringLiteral("{\n  \"a\": 1\n}"));
    EXPECT_TRUE(screen_->window()->findChild<QWidget*>(QStringLiteral("previewCopy"))->isVisible());
    QTest::mouseClick(screen_->window()->findChild<QToolButton*>(QStringLiteral("previewClose")), Qt::LeftButton);
    QTRY_VERIFY(screen_->window()->findChild<QPlainTextEdit*>(QStringLiteral("previewText")) == nullptr);

    // Bytes that are not UTF-8: the binary notice, and nothing to copy.
    screen_->previewEntry(1);
    QTRY_VERIFY_WITH_TIMEOUT(screen_->window()->findChild<QLabel*>(QStringLiteral("previewNoticeTitle")) != nullptr, 10000);
    EXPECT_EQ(screen_->window()->findChild<QLabel*>(QStringLiteral("previewNoticeText"))->text(),
              text("ce_type_de_fichier_binaire"));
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
    zip.add("photo.PNG", Bytes(png.begin(), png.end()));
    const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync("secret", zip.encode());
    serve(txidFor(3), gatewayRecord(sealed.file));
    typeAndStart(txidFor(3));
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>("auditStep3Card") != nullptr, 10000);
    QTest::keyClicks(child<QLineEdit>("auditPassword"), QStringLiteral("secret"));
    QTest::keyClick(child<QLineEdit>("auditPassword"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(child<QTableWidget>("auditFileList") != nullptr, 20000);
    screen_->previewEntry(0);
    QTRY_VERIFY_WITH_TIMEOUT(screen_->window()->findChild<QWidget*>(QStringLiteral("auditImagePreview")) != nullptr, 10000);
}

// A reset while the archive is decrypted drops the decryption's result.
TEST_F(AuditScreenTest, ResetDropsARunningDecryption) {
    ZipWriter zip;
    zip.add("a.txt", bytesOf("a"));
    const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync("secret", zip.encode());
    serve(txidFor(4), gatewayRecord(sealed.file));
    typeAndStart(txidFor(4));
    QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>("auditStep3Card") != nullptr, 10000);
    QFuture<void> decrypting = screen_->controller()->decryptArchive(QStringLiteral("secret"));
    EXPECT_TRUE(screen_->controller()->state().isDecrypting);
    screen_->resetAudit();
    await(decrypting);
    drainBackgroundWork();
    EXPECT_FALSE(screen_->controller()->state().decodedArchive);
    EXPECT_FALSE(screen_->controller()->state().decryptedZip);
    EXPECT_EQ(child<QWidget>("auditReportCard"), nullptr);
}

} // namespace
} // namespace tw::test
