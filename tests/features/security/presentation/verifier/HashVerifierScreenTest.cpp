/*
 * Drives the hash verifier screen with simulated mouse and key events, once in a window 390 pixels
 * wide and once at 1280, and checks the widgets against the state behind them. A test sets the
 * answer of the file dialogs in `open_` or `save_`, opens the screen in its own window, clicks,
 * and waits for the result before it reads labels and visibility. Widgets are found by object name
 * under that window, so the two layouts have to share the names used here. Steps that a test does
 * not need to click through are done on the fixture's notifier before the screen opens.
 */
#include "VerifierFixture.h"

#include "core/log/DiagnosticLogger.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/security/presentation/audit/verifier/HashVerifierScreen.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <csignal>

namespace tw {
namespace {

using test::await;
using test::writeArchive;

// The parameter is the window width in pixels; the tests below run once for each width listed at
// the end.
class HashVerifierScreenTest : public test::VerifierFixture, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        // The window goes first: the screen was built from the fixture's container, so its widgets
        // should not be alive while the base class tears down.
        host_.reset();
        test::VerifierFixture::TearDown();
    }

    // The screen pushed in a window of `width`.
    HashVerifierScreen* open(int width) {
        // The window is the parent of the layout and the navigator and deletes them with itself. A
        // second call in one test would replace the window and what it holds.
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new Navigator(host_.get());
        layout->addWidget(navigator);
        auto* screen = new HashVerifierScreen(*container_);
        navigator->push(createDesktopRoute(screen));
        host_->resize(width, 844);
        host_->show();
        // Qt gives a child real keyboard focus only inside the active window, and the typing
        // helpers call setFocus().
        QApplication::setActiveWindow(host_.get());
        // The layout may appear some time after the push, so the helpers are usable only once it
        // is found. ASSERT_TRUE cannot stand here, because it returns without a value.
        EXPECT_TRUE(test::waitUntil([&] { return layoutOf() != nullptr; }));
        return screen;
    }
    // The limit between the layouts: 390 gives false, 1280 gives true.
    bool desktop() const { return GetParam() >= 1024; }
    // Looks for the layout of the starting width, not for the one now on screen. After a resize
    // across the limit it still asks for the first one.
    HashVerifierLayout* layoutOf() const {
        return host_->findChild<HashVerifierLayout*>(desktop() ? QStringLiteral("hashVerifierDesktopLayout")
                                                                 : QStringLiteral("hashVerifierMobileLayout"));
    }
    // Records a failure that names the widget when none of that name and type exists, and then
    // still returns null.
    template <typename W = QWidget>
    W* find(const char* name) const {
        W* w = host_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A widget that does not exist counts as hidden, so a false result does not tell the two
    // apart. isVisible() is also false when a parent is hidden.
    bool shown(const char* name) const {
        QWidget* w = host_->findChild<QWidget*>(QString::fromLatin1(name));
        return w != nullptr && w->isVisible();
    }
    // The field may be a one-line or a multi-line edit under the same name. findChild filters by
    // type, so a null for the first type means the second has to be there.
    QString expectedText() const {
        if (auto* line = host_->findChild<QLineEdit*>(QStringLiteral("hashExpected"))) return line->text();
        return host_->findChild<QPlainTextEdit*>(QStringLiteral("hashExpected"))->toPlainText();
    }
    // Goes through key events, so the screen reacts to each character as it does for a user. The
    // text is added at the cursor; call clearExpected() first to replace what is there.
    void typeExpected(const QString& text) {
        auto* field = find("hashExpected");
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    void clearExpected() {
        if (auto* line = host_->findChild<QLineEdit*>(QStringLiteral("hashExpected"))) {
            line->clear();
        } else {
            host_->findChild<QPlainTextEdit*>(QStringLiteral("hashExpected"))->clear();
        }
    }
    // A banner's words sit in a label named after it: `hashError` has `hashErrorText`. The label
    // must exist, as the pointer is used unchecked.
    QString bannerText(const char* name) const {
        return host_->findChild<QLabel*>(QString::fromLatin1(name) + QStringLiteral("Text"))->text();
    }

    // Empty until open() runs, so the lookup helpers may be called only after it.
    std::unique_ptr<QWidget> host_;
};

// Each step needs the result of the one before, so the waits use ASSERT: without a hash or a
// plaintext the later clicks would have nothing to act on.
TEST_P(HashVerifierScreenTest, TheFourStepsFromPickToSave) {
    writeArchive(dir_ / "proof.bin", "zip bytes", "pw");
    // The hash shown is that of the encrypted file as it lies on disk, not of the text inside it,
    // so the archive is read back first.
    const std::string archive = test::readText(dir_ / "proof.bin");
    const QString hash = QString::fromStdString(test::hexSha256(archive));
    open(GetParam());
    EXPECT_TRUE(shown("hashImport"));
    for (const char* hidden : {"hashValue", "hashExpected", "hashPassword", "hashRestart", "hashError", "hashFileName"}) {
        EXPECT_FALSE(shown(hidden)) << hidden;
    }

    // Must be set before the click, which asks the dialog for its answer.
    open_.next = {QString::fromStdString((dir_ / "proof.bin").string())};
    QTest::mouseClick(find("hashImport"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shown("hashValue"); }));
    EXPECT_EQ(find<QPlainTextEdit>("hashValue")->toPlainText(), hash);
    EXPECT_TRUE(shown("hashRestart"));
    EXPECT_TRUE(find<ElidedLabel>("hashFileNameText")->text().contains(QStringLiteral("proof.bin")));
    // Written in plain bytes, which suits an archive under 1024 bytes; from there on formatSize
    // counts in Ko.
    EXPECT_TRUE(find<ElidedLabel>("hashFileSizeText")->text().contains(QString::number(archive.size()) + QStringLiteral(" B")));
    EXPECT_TRUE(shown("hashPassword"));

    // Blanks alone do not enable the comparison; every keystroke hides the result.
    auto* compare = find<QPushButton>("hashCompare");
    typeExpected(QStringLiteral("   "));
    EXPECT_FALSE(compare->isEnabled());
    clearExpected();
    // The leading blank and the capitals must not matter, since the comparison trims and lowers
    // the expected text.
    typeExpected(QStringLiteral(" ") + hash.toUpper());
    ASSERT_TRUE(compare->isEnabled());
    QTest::mouseClick(compare, Qt::LeftButton);
    ASSERT_TRUE(shown("hashMatch"));
    EXPECT_EQ(bannerText("hashMatch"), text("hash_verifier.match"));
    // One digit more than the 64 of a SHA-256, so the next comparison has to fail.
    typeExpected(QStringLiteral("f"));
    EXPECT_FALSE(shown("hashMatch"));
    QTest::mouseClick(compare, Qt::LeftButton);
    // One banner serves both outcomes; only its text tells a match from a mismatch.
    EXPECT_EQ(bannerText("hashMatch"), text("hash_verifier.mismatch"));

    // Both widths try the password trimmed when the typed one fails.
    auto* password = find<QLineEdit>("hashPassword");
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral(" pw "));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The field's first action shows the password in clear.
    find<QLineEdit>("hashPassword")->actions().first()->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(find("hashDecrypt"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shown("hashDecryptSuccess"); }));
    EXPECT_TRUE(shown("hashSave"));

    const auto target = dir_ / "saved_decrypted.zip";
    save_.next = QString::fromStdString(target.string());
    QTest::mouseClick(find("hashSave"), Qt::LeftButton);
    // The path enters the state when the save is over, so the target is read only after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return state().savedDecryptedPath.has_value(); }));
    EXPECT_EQ(test::readText(target), "zip bytes");
    ASSERT_TRUE(test::waitUntil([&] { return currentSnackBar() != nullptr; }));
    // Without a label the text is empty, and the comparison below fails instead of the test
    // crashing.
    const QString snack = currentSnackBar()->findChild<QLabel*>() ? currentSnackBar()->findChild<QLabel*>()->text() : QString();
    auto* saveButton = find<QPushButton>("hashSave");
    if (desktop()) {
        EXPECT_EQ(snack, translate("ui.hash_verifier_desktop_layout.enregistre_dans", {{QStringLiteral("path"), *save_.next}}));
        EXPECT_TRUE(shown("hashSavedPath"));
        EXPECT_TRUE(saveButton->isEnabled()) << "the desktop saves again";
    } else {
        EXPECT_EQ(snack, translate("ui.hash_verifier_mobile_layout.enregistre",
                                   {{QStringLiteral("fileName"), QStringLiteral("saved_decrypted.zip")}}));
        EXPECT_EQ(saveButton->text(), QStringLiteral("saved_decrypted.zip"));
        EXPECT_FALSE(saveButton->isEnabled()) << "the mobile layout saves once per decryption";
    }

    // The typed texts live in widgets as well as in the state, so an idle phase alone would not
    // prove that they were cleared.
    QTest::mouseClick(find("hashRestart"), Qt::LeftButton);
    EXPECT_EQ(state().phase, HashPhase::idle);
    EXPECT_FALSE(state().computedHash);
    EXPECT_TRUE(expectedText().isEmpty());
    EXPECT_TRUE(find<QLineEdit>("hashPassword")->text().isEmpty());
    EXPECT_FALSE(shown("hashValue"));
    EXPECT_FALSE(shown("hashRestart"));
}

TEST_P(HashVerifierScreenTest, ErrorsShowInTheirStepOnly) {
    open(GetParam());
    open_.failure = "no display";
    QTest::mouseClick(find("hashImport"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shown("hashError"); }));
    EXPECT_EQ(bannerText("hashError"), QStringLiteral("no display"));
    EXPECT_TRUE(shown("hashRestart"));
    // Cleared so that the next pick gets the path below and not the failure.
    open_.failure.reset();

    // Any file can be hashed. That it is no archive comes out only at the decryption.
    open_.next = {QString::fromStdString(file("notes.txt", "not an archive at all, just text").string())};
    QTest::mouseClick(find("hashImport"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shown("hashValue"); }));
    EXPECT_FALSE(shown("hashError"));
    QTest::keyClicks(find("hashPassword"), QStringLiteral("pw"));
    // Return in the password field starts the decryption without the button.
    QTest::keyClick(find("hashPassword"), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return shown("hashDecryptError"); }));
    EXPECT_EQ(bannerText("hashDecryptError"), text("ui.hash_verifier_provider.mot_de_passe_incorrect_ou"));
    // The file has not changed since its hash, so hashing it again is not offered, and there is no
    // plaintext to save.
    EXPECT_FALSE(shown("hashRehash"));
    EXPECT_FALSE(shown("hashSave"));
}

// A reopened screen, or the other layout, shows the expected hash the state
// compares, with its result.
TEST_P(HashVerifierScreenTest, TheExpectedHashFieldFollowsTheStateAcrossScreensAndWidths) {
    pick(file("abc.txt", "abc"));
    // Set before a screen exists, so the field can only have its text from the state. These eight
    // digits are just the start of the hash, so the comparison gives false.
    notifier_->setExpectedHash(QStringLiteral("BA7816BF"));
    notifier_->compare();
    open(GetParam());
    EXPECT_EQ(expectedText(), QStringLiteral("BA7816BF"));
    EXPECT_TRUE(shown("hashMatch"));
    // The result is optional: false means compared and different, empty means not compared. The
    // banner shows for false too.
    EXPECT_EQ(state().hashMatches, false);

    host_->resize(desktop() ? 390 : 1280, 844);
    auto* other = host_->findChild<HashVerifierLayout*>(desktop() ? QStringLiteral("hashVerifierMobileLayout")
                                                                 : QStringLiteral("hashVerifierDesktopLayout"));
    // Looked up again on each try, since the other layout may be created only after the resize.
    ASSERT_TRUE(test::waitUntil([&] {
        other = host_->findChild<HashVerifierLayout*>(desktop() ? QStringLiteral("hashVerifierMobileLayout")
                                                               : QStringLiteral("hashVerifierDesktopLayout"));
        return other != nullptr && other->isVisible();
    }));
    // While both layouts exist there can be two fields of one name, and expectedText() might read
    // the old one.
    test::drainBackgroundWork(); // the layout that left is deleted
    EXPECT_EQ(expectedText(), QStringLiteral("BA7816BF"));
    EXPECT_TRUE(other->findChild<QWidget*>(QStringLiteral("hashValue"))->isVisible());
    EXPECT_TRUE(other->findChild<QWidget*>(QStringLiteral("hashMatch"))->isVisible());
}

TEST_P(HashVerifierScreenTest, TheCopyMarkLastsTwoSecondsFromTheFirstCopy) {
    pick(file("abc.txt", "abc"));
    open(GetParam());
    HashVerifierLayout* layout = layoutOf();
    QTest::mouseClick(find("hashCopy"), Qt::LeftButton);
    EXPECT_TRUE(layout->copied());
    EXPECT_EQ(QApplication::clipboard()->text(), state().computedHash);
    if (desktop()) {
        EXPECT_EQ(find("hashCopy")->toolTip(), text("hash_verifier.copied"));
    }
    QTest::qWait(1000);
    // A second copy at 1 s must not start the time again. The mark is still on at 1.7 s and off at
    // 2.2 s; a restarted timer would have kept it until 3 s.
    QTest::mouseClick(find("hashCopy"), Qt::LeftButton);
    QTest::qWait(700);
    EXPECT_TRUE(layout->copied());
    QTest::qWait(500); // 2.2 s after the first copy
    EXPECT_FALSE(layout->copied());
    if (desktop()) {
        EXPECT_EQ(find("hashCopy")->toolTip(), text("hash_verifier.copy_hash"));
    }
}

// A save that fails shows nothing and reaches the uncaught-error report; the
// screen goes on.
TEST_P(HashVerifierScreenTest, AFailedSaveIsReportedAsUncaught) {
    writeArchive(dir_ / "proof.bin", "zip bytes", "pw");
    pick(dir_ / "proof.bin");
    await(notifier_->decryptWithPassword(QStringLiteral("pw")));
    open(GetParam());
    DiagnosticLogger::resetForTesting();
    // Both texts must stand in the same line, so another error in the log does not count as this
    // report.
    const auto reported = [](const char* part) {
        for (const auto& line : DiagnosticLogger::pendingLines()) {
            if (line.find("CRITICAL PLATFORM ERROR") != std::string::npos && line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // Two ways to fail: first the dialog itself, then the writing, into a folder that does not
    // exist.
    save_.failure = "the portal is gone";
    QTest::mouseClick(find("hashSave"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return reported("the portal is gone"); }));
    save_.failure.reset();
    save_.next = QString::fromStdString((dir_ / "missing folder" / "out.zip").string());
    QTest::mouseClick(find("hashSave"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return reported("missing folder"); }));
    // Leftover work runs first, so a late path or message would be seen by the checks below.
    test::drainBackgroundWork();
    EXPECT_FALSE(state().savedDecryptedPath);
    EXPECT_EQ(currentSnackBar(), nullptr);
    EXPECT_TRUE(find("hashSave")->isEnabled());
}

// Restart stays usable while a file is hashed: the screen empties at once and
// the late result never shows.
TEST_P(HashVerifierScreenTest, RestartDuringHashingEmptiesTheScreenForGood) {
    ::signal(SIGPIPE, SIG_IGN); // the cancelled reader may close the FIFO first
    const auto fifo = dir_ / "held";
    // A FIFO gives no end of file until a writer has opened and closed it, which keeps the screen
    // in the computing phase as long as the test needs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    open(GetParam());
    open_.next = {QString::fromStdString(fifo.string())};
    QTest::mouseClick(find("hashImport"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return state().phase == HashPhase::computing; }));
    EXPECT_FALSE(find("hashImport")->isEnabled());
    ASSERT_TRUE(shown("hashRestart"));
    typeExpected(QStringLiteral("abc"));
    QTest::mouseClick(find("hashRestart"), Qt::LeftButton);
    EXPECT_EQ(state().phase, HashPhase::idle);
    EXPECT_TRUE(expectedText().isEmpty());
    EXPECT_TRUE(find("hashImport")->isEnabled());
    // Opening for writing waits until the hashing side has the FIFO open for reading.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The result is not checked: with SIGPIPE ignored, a write to a FIFO whose reader has gone
    // just returns an error.
    static_cast<void>(::write(fd, "abc", 3));
    ::close(fd);
    // Gives the late hash its chance to arrive; without this the checks could pass too early.
    test::drainBackgroundWork();
    EXPECT_EQ(state().phase, HashPhase::idle);
    EXPECT_FALSE(shown("hashValue"));
    EXPECT_FALSE(shown("hashError"));
}

// The returned word ends the name of each instance and must be unique, so a second width on the
// same side of 1024 needs a word of its own.
INSTANTIATE_TEST_SUITE_P(Widths, HashVerifierScreenTest, ::testing::Values(390, 1280),
                         [](const auto& info) { return info.param < 1024 ? "mobile" : "desktop"; });

} // namespace
} // namespace tw
