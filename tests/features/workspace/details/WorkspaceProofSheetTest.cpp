// The details sheet driven through its real widgets: the key, the file list
// states, the extraction with its replace question, the route that opens it.
#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/WorkspaceRoutes.h"
#include "features/workspace/presentation/details/WorkspaceProofDetailsSheet.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace tw::test {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The expected text is built through the same translation call and key prefix as the screen's
// texts, so checks follow the loaded language.
QString vault(const char* key, TranslationArgs args = {}) {
    return translate(QStringLiteral("ui.workspace_vault_screen.") + QString::fromLatin1(key), args);
}
// Empty when no bar is shown, which lets a test wait for a message to appear and also check that
// there is none.
QString snackText() {
    QWidget* bar = currentSnackBar();
    auto* label = bar ? bar->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
}

// Stands in for the native folder dialog, which a test could not answer. Each request is recorded
// by its title, so an empty list proves that the dialog was never opened.
class ScriptedSelector final : public platform::FileSelectorFacility {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString& title) override {
        titles << title;
        // A value means that folder was chosen; an unset folder stands for a dialog closed without
        // a choice.
        return folder;
    }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString&, const QStringList&) override {
        return std::nullopt;
    }
    std::optional<QString> folder;
    QStringList titles;
};

// A fully filled bundle in which only the password varies. Passing nullopt makes a bundle shared
// without its key, which the sheet must treat differently from a failed download.
DecryptedWorkspaceBundle bundleOf(std::optional<std::string> password) {
    DecryptedWorkspaceBundle b;
    b.title = "Constat du chantier";
    b.description = "Photos du mur porteur";
    b.tags = {"chantier", "2026"};
    b.authorUid = "olivia";
    b.authorEmail = "olivia@example.test";
    b.filePassword = std::move(password);
    b.notarisationMap = nlohmann::ordered_json{{"fileName", "scan.JPEG"},
                                               {"fileSize", 1536},
                                               {"fileHash", std::string(64, 'a')},
                                               {"txid", std::string(43, 'T')},
                                               {"status", "anchored"},
                                               {"timestamp", 1750000000000},
                                               {"pqcAlgorithm", "ML-DSA-87"},
                                               {"publicKey", "PUB"},
                                               {"signature", "SIG"},
                                               {"anchoringType", "proofOnly"}};
    return b;
}

// Drives the real sheet with its outer edges replaced: the opener returns answer_, the folder
// dialog is selector_ and the clipboard is copied_. A test sets answer_, calls openSheet(), then
// clicks widgets found by object name and waits for the result.
class WorkspaceProofSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Translator::instance().load(QStringLiteral("fr"));
        // A fixed size, because the drag test computes its expected card heights from 844.
        window_.resize(390, 844);
        window_.show();
        CopyFeedbackHooks hooks;
        // The hooks are installed globally and capture this fixture, so TearDown() must remove
        // them before the fixture is destroyed.
        hooks.writeClipboard = [this](const QString& text) { copied_ << text; };
        hooks.haptic = [] {};
        setCopyFeedbackHooks(std::move(hooks));
        std::filesystem::create_directories(folder_);
        selector_.folder = QString::fromStdString(folder_.string());
    }
    void TearDown() override {
        // Released before draining: an opener still looping on hold_ would never finish, and
        // draining would wait for it without end. This also covers a test that stopped early at a
        // failed assertion.
        hold_ = false;
        resetCopyFeedbackHooks();
        // The opener reads members of this fixture, so no call may still be running when they are
        // destroyed.
        drainBackgroundWork();
    }

    // The opener answers what the test says, when the test says.
    void openSheet(DecryptedWorkspaceBundle bundle, bool isDialog = false) {
        // The container keeps a bare pointer to selector_. That member is declared before
        // container_, so it is destroyed after it.
        container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(fileSelectorFacilityProvider, static_cast<platform::FileSelectorFacility*>(&selector_)),
            overrideWithValue(workspaceProofOpenerProvider,
                              WorkspaceProofOpener([this](const std::optional<nlohmann::ordered_json>&, const std::string& password,
                                                          const std::shared_ptr<net::CancelToken>&) {
                                  // Runs off the interface thread, hence the atomics for the
                                  // counter and the hold. The counter rises before the password is
                                  // stored, so seeing opened_ at 1 does not yet mean passwords_
                                  // can be read; tests read it after the list has appeared.
                                  ++opened_;
                                  passwords_.push_back(password);
                                  while (hold_.load()) QThread::msleep(5);
                                  // Read at the end of each call, so a test can change answer_
                                  // between two fetches and the retry gets the new one.
                                  return answer_;
                              }))});
        modal_ = showWorkspaceProofDetails(*container_, &window_, std::move(bundle), QDateTime(QDate(2026, 3, 4), QTime(9, 5)),
                                           isDialog);
        // A plain pointer into the widget tree: a test that closes the sheet must clear it before
        // find() is used again.
        sheet_ = modal_->findChild<WorkspaceProofDetailsSheet*>();
    }
    template <typename T>
    T* find(const char* name) {
        // Looked up anew each time, because the sheet may replace its widgets when the state
        // changes; a pointer kept across a retry could be stale.
        return sheet_ ? sheet_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        // A button just created may not have been laid out yet, and a click aimed at a widget
        // without height would miss. A failed assertion leaves only this helper, so the test goes
        // on to its next line.
        ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->height() > 0; }));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Waits for both the state and the widget, since the end of loading alone does not mean that
    // the list has been built.
    bool listed() {
        return waitUntil([&] { return !sheet_->state().isLoading && find<QAbstractButton>("workspaceProofExtract"); });
    }
    // Contents and names are given separately because they may differ: an archive that repeats a
    // name lists it twice but holds its content once.
    static WorkspaceProofOpening listing(WorkspaceProofContents contents, std::vector<std::string> names) {
        WorkspaceProofOpening o;
        o.entries.contents = std::move(contents);
        o.entries.names = std::move(names);
        return o;
    }

    QWidget window_;
    TempDir dir_;
    std::filesystem::path folder_ = dir_ / "chosen";
    ScriptedSelector selector_;
    std::unique_ptr<ProviderContainer> container_;
    ModalCard* modal_ = nullptr;
    WorkspaceProofDetailsSheet* sheet_ = nullptr;
    WorkspaceProofOpening answer_;
    std::atomic<bool> hold_{false};
    std::atomic<int> opened_{0};
    std::vector<std::string> passwords_;
    QStringList copied_;
};

TEST_F(WorkspaceProofSheetTest, WithoutPasswordNothingIsFetchedAndTheKeyReadsNotAvailable) {
    openSheet(bundleOf(std::nullopt));
    ASSERT_NE(find<QLabel>("workspaceProofError"), nullptr);
    EXPECT_EQ(find<QLabel>("workspaceProofError")->text(), vault("cle_de_dechiffrement_e2ee_manquante"));
    // Retrying without a password must end at the same message and still not call the opener,
    // which the counter confirms.
    click(find<QAbstractButton>("workspaceProofRetry"));
    ASSERT_TRUE(waitUntil([&] { return find<QLabel>("workspaceProofError") != nullptr; }));
    EXPECT_EQ(find<QLabel>("workspaceProofError")->text(), vault("cle_de_dechiffrement_e2ee_manquante"));
    EXPECT_EQ(opened_.load(), 0);

    // Sixteen bullets even though there is no password, so the mask has a fixed length and does
    // not depend on the key.
    EXPECT_EQ(find<QLabel>("workspaceProofKey")->text(), QString(16, QChar(0x2022)));
    click(find<QAbstractButton>("workspaceProofReveal"));
    EXPECT_EQ(find<QLabel>("workspaceProofKey")->text(), QStringLiteral("N/A"));
    EXPECT_EQ(find<QAbstractButton>("workspaceProofReveal")->toolTip(), vault("masquer_la_cle"));
    click(find<QAbstractButton>("workspaceProofCopyKey"));
    ASSERT_TRUE(waitUntil([&] { return copied_.size() == 1; }));
    // What is copied comes from the bundle, not from the label, so the "N/A" shown on screen does
    // not reach the clipboard.
    EXPECT_EQ(copied_.at(0), QString()); // no password: the empty text
}

// The password has a space at each end, so trimming anywhere on the way to the opener, the
// clipboard or the label would show up as a difference.
TEST_F(WorkspaceProofSheetTest, TheKeyIsMaskedUntilRevealedAndCopiedEitherWay) {
    answer_ = listing({{"a.pdf", bytesOf("A")}}, {"a.pdf"});
    openSheet(bundleOf(" secret partagé "));
    ASSERT_TRUE(listed());
    EXPECT_EQ(passwords_.at(0), " secret partagé "); // as shared, never trimmed here
    click(find<QAbstractButton>("workspaceProofCopyKey"));
    ASSERT_TRUE(waitUntil([&] { return copied_.size() == 1; }));
    EXPECT_EQ(copied_.at(0), QStringLiteral(" secret partagé "));
    // Copying must not reveal: the label is still masked after the key has reached the clipboard.
    EXPECT_EQ(find<QLabel>("workspaceProofKey")->text(), QString(16, QChar(0x2022)));
    click(find<QAbstractButton>("workspaceProofReveal"));
    EXPECT_EQ(find<QLabel>("workspaceProofKey")->text(), QStringLiteral(" secret partagé "));
    click(find<QAbstractButton>("workspaceProofReveal"));
    EXPECT_EQ(find<QLabel>("workspaceProofKey")->text(), QString(16, QChar(0x2022)));
    // Copyable rows copy the whole value.
    click(find<QAbstractButton>("workspaceProofCopyHash"));
    ASSERT_TRUE(waitUntil([&] { return copied_.size() == 2; }));
    // All 64 characters arrive, however the row displays the hash.
    EXPECT_EQ(copied_.at(1), QString(64, QLatin1Char('a')));
}

TEST_F(WorkspaceProofSheetTest, AFailedDownloadShowsItsMessageAndTheRetryFetchesAgain) {
    answer_.failure = WorkspaceProofFailure{"ui.workspace_vault_screen.erreur_serveur_vault",
                                            {{QStringLiteral("statusCode"), QStringLiteral("500")}}, {}};
    openSheet(bundleOf("pw"));
    ASSERT_TRUE(waitUntil([&] { return find<QLabel>("workspaceProofError") != nullptr; }));
    EXPECT_EQ(find<QLabel>("workspaceProofError")->text(),
              vault("erreur_serveur_vault", {{QStringLiteral("statusCode"), QStringLiteral("500")}}));
    // answer_ can be changed here because the error label shows that the first call has returned.
    answer_ = listing({{"a.pdf", bytesOf("A")}, {"metadata.json", bytesOf("{}")}}, {"a.pdf", "metadata.json", "a.pdf"});
    click(find<QAbstractButton>("workspaceProofRetry"));
    ASSERT_TRUE(listed());
    EXPECT_EQ(opened_.load(), 2);
    // The count follows names, not contents: "a.pdf" is listed twice, so two contents show as
    // three files, with one row for each.
    EXPECT_EQ(find<QLabel>("workspaceProofCount")->text(), vault("fichier_s", {{QStringLiteral("length"), QStringLiteral("3")}}));
    EXPECT_EQ(sheet_->findChildren<QWidget*>(QStringLiteral("workspaceProofFile")).size(), 3);
}

// Goes through the extraction twice on the same sheet, first refusing the replacement and then
// accepting it, so it also shows that a refusal leaves the sheet usable.
TEST_F(WorkspaceProofSheetTest, ReplacingAsksOnceNamingTheFilesAndARefusalWritesNothing) {
    writeFile(folder_ / "a.pdf", bytesOf("old"));
    answer_ = listing({{"a.pdf", bytesOf("new")}, {"sub/b.txt", bytesOf("B")}, {"../x", bytesOf("X")}},
                      {"a.pdf", "sub/b.txt", "../x"});
    openSheet(bundleOf("pw"));
    ASSERT_TRUE(listed());

    click(find<QAbstractButton>("workspaceProofExtract"));
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "workspaceProofReplace") != nullptr; }));
    EXPECT_EQ(selector_.titles.value(0), vault("choisir_le_dossier_d_extraction"));
    ModalCard* question = ModalCard::current(&window_, "workspaceProofReplace");
    const QString names = question->findChild<QLabel*>(QStringLiteral("workspaceProofReplaceNames"))->text();
    // "a.pdf" exists in the chosen folder and is named; "sub/b.txt" would be new and must not
    // appear in the question.
    EXPECT_TRUE(names.contains(QStringLiteral("a.pdf")));
    EXPECT_FALSE(names.contains(QStringLiteral("b.txt"))); // only what would be replaced
    click(question->findChild<QAbstractButton*>(QStringLiteral("workspaceProofReplaceCancel")));
    // The message marks the end of the refused run, so the disk is examined only after the sheet
    // has finished with it.
    ASSERT_TRUE(waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(textOf(folder_ / "a.pdf"), "old");
    // A refusal cancels the whole extraction: even the file that would have replaced nothing is
    // not written.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "sub"));

    click(find<QAbstractButton>("workspaceProofExtract"));
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&window_, "workspaceProofReplace") != nullptr; }));
    question = ModalCard::current(&window_, "workspaceProofReplace");
    click(question->findChild<QAbstractButton*>(QStringLiteral("workspaceProofReplaceAccept")));
    // Two of the three entries are counted, since "../x" is skipped as unsafe.
    const QString done = vault("extraction_reussie_fichier_s_extrait", {{QStringLiteral("savedCount"), QStringLiteral("2")}});
    // Waits for this exact text and not just for any message, because the one from the refusal may
    // still be showing.
    ASSERT_TRUE(waitUntil([&] { return snackText() == done; }));
    EXPECT_EQ(textOf(folder_ / "a.pdf"), "new");
    EXPECT_EQ(textOf(folder_ / "sub" / "b.txt"), "B");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(WorkspaceProofSheetTest, NothingToExtractAndACancelledFolderDialog) {
    answer_ = listing({}, {});
    openSheet(bundleOf("pw"));
    ASSERT_TRUE(listed());
    click(find<QAbstractButton>("workspaceProofExtract"));
    // Read without waiting: the message has to be there as soon as the click returns, with no
    // background work in between.
    EXPECT_EQ(snackText(), vault("aucun_fichier_chiffre_a_extraire"));
    // The empty list is noticed before the folder question, so the user is not asked to choose a
    // folder for nothing.
    EXPECT_TRUE(selector_.titles.isEmpty());
}

TEST_F(WorkspaceProofSheetTest, ClosingWhileTheDownloadRunsLeavesNothingBehind) {
    // Set before opening, so the opener is certain to be caught in its loop when the sheet is
    // closed.
    hold_ = true;
    answer_ = listing({{"a.pdf", bytesOf("A")}}, {"a.pdf"});
    openSheet(bundleOf("pw"), /*isDialog=*/true);
    ASSERT_TRUE(waitUntil([&] { return opened_.load() == 1; }));
    // A QPointer turns null when the widget is destroyed, which makes the deletion visible without
    // touching freed memory.
    QPointer<WorkspaceProofDetailsSheet> sheet(sheet_);
    click(find<QAbstractButton>("workspaceProofClose"));
    EXPECT_EQ(ModalCard::current(&window_, "workspaceProofDetails"), nullptr);
    // Deferred deletions are normally carried out by the event loop, which is not running here, so
    // they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    // find() would otherwise call into the deleted sheet.
    sheet_ = nullptr;
    // Only now may the download finish, with its sheet already gone. Draining waits for the
    // worker, and processing events then delivers whatever it posted back. A late result must
    // neither show a message nor bring the sheet back.
    hold_ = false;
    drainBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(currentSnackBar(), nullptr);
    EXPECT_EQ(ModalCard::current(&window_, "workspaceProofDetails"), nullptr);
}

TEST_F(WorkspaceProofSheetTest, TheSheetIsDraggedBetweenHalfAndNearlyTheWholeWindow) {
    answer_ = listing({}, {});
    openSheet(bundleOf("pw"));
    QWidget* grip = find<QWidget>("workspaceProofGrip");
    ASSERT_NE(grip, nullptr);
    ASSERT_TRUE(waitUntil([&] { return modal_->card()->height() > 0; }));
    // The sheet opens at 85% of the window: 0.85 * 844 is 717.4, and the tolerance of 2 absorbs
    // rounding to whole pixels.
    EXPECT_NEAR(modal_->card()->height(), 0.85 * 844, 2);
    // Taken at the card's top edge, so the top follows the pointer.
    auto dragTo = [&](int windowY) {
        const auto send = [&](QEvent::Type type, int y, Qt::MouseButton button, Qt::MouseButtons held) {
            // 195 is the middle of the 390 wide window. The local position is computed again for
            // every event because the grip moves with the card while it is dragged.
            const QPoint global = window_.mapToGlobal(QPoint(195, y));
            QMouseEvent event(type, grip->mapFromGlobal(QPointF(global)), QPointF(global), button, held,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(grip, &event);
        };
        send(QEvent::MouseButtonPress, modal_->card()->y(), Qt::LeftButton, Qt::LeftButton);
        // In a move event no button has changed, so the button is NoButton and the held one is
        // passed separately; a release is the reverse, with nothing held any more.
        send(QEvent::MouseMove, windowY, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, windowY, Qt::LeftButton, Qt::NoButton);
    };
    dragTo(337); // 60% of the height left below
    // 844 - 337 leaves 507 below the pointer, against an expected 506.4.
    EXPECT_NEAR(modal_->card()->height(), 0.6 * 844, 2);
    dragTo(800); // no lower than half
    // The pointer leaves just 44 pixels, so the lower limit of 422 applies.
    EXPECT_NEAR(modal_->card()->height(), 0.5 * 844, 2);
    dragTo(0); // no higher than 95%
    // The pointer asks for the full 844, and the upper limit holds the card at about 802.
    EXPECT_NEAR(modal_->card()->height(), 0.95 * 844, 2);
    // The same widget after three drags: resizing must not rebuild the grip, or a drag in progress
    // would lose the widget that receives its events.
    EXPECT_EQ(find<QWidget>("workspaceProofGrip"), grip);
}

// Enters through the route instead of openSheet(), with a notifier started from a ready state. The
// opener is not replaced here; the bundle has no password, so no download is attempted.
TEST_F(WorkspaceProofSheetTest, TheRouteOpensTheProofOfTheOpenWorkspaceOnly) {
    WorkspaceState shown;
    shown.selectedWorkspaceId = "w1";
    shown.decryptedBundles["p1"] = bundleOf(std::nullopt);
    EncryptedWorkspaceBundle encrypted;
    // The same id as the key in decryptedBundles, which ties the encrypted entry, with its
    // creation time, to the decrypted content.
    encrypted.bundleId = "p1";
    encrypted.createdAt = 1750000000000;
    shown.encryptedBundles.push_back(encrypted);
    // The route receives only a widget, so the container is attached to window_, which is also the
    // parent of that widget. The window deletes both.
    auto* container = new ProviderContainer(
        {overrideWithValue(workspaceProvider, std::make_shared<WorkspaceNotifier>(shown))}, &window_);
    Q_UNUSED(container);
    auto* from = new QWidget(&window_);
    // "p1" is present in the state, but the selected workspace is "w1", so the request for "w2"
    // must open nothing.
    workspace::openWorkspaceProofDetails(from, QStringLiteral("w2"), QStringLiteral("p1"));
    EXPECT_EQ(ModalCard::current(&window_, "workspaceProofDetails"), nullptr);
    workspace::openWorkspaceProofDetails(from, QStringLiteral("w1"), QStringLiteral("p1"));
    ModalCard* card = ModalCard::current(&window_, "workspaceProofDetails");
    ASSERT_NE(card, nullptr);
    // The author is shown by email address although the bundle also carries a uid.
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("workspaceProofAuthor"))->text(),
              vault("depose_par", {{QStringLiteral("value"), QStringLiteral("olivia@example.test")}}));
}

} // namespace
} // namespace tw::test

namespace tw::test {
namespace {

// Loading Arabic turns the whole application right to left. Hashes and keys must keep their own
// left-to-right direction, since bidirectional layout can otherwise move their punctuation and
// groups of digits around.
TEST_F(WorkspaceProofSheetTest, IdentifiersKeepTheirOrderRightToLeft) {
    Translator::instance().load(QStringLiteral("ar"));
    answer_ = listing({}, {});
    openSheet(bundleOf("pw"));
    QWidget* hash = find<QWidget>("workspaceProofCopyHashValue");
    ASSERT_NE(hash, nullptr);
    // Checked first to show that the switch took effect; without it, the left-to-right checks
    // below would pass for no reason.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(hash->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(find<QWidget>("workspaceProofKey")->layoutDirection(), Qt::LeftToRight);
    // Translator is one instance for the whole process, so the language is put back for later
    // tests. An assertion failing above skips this line, but SetUp() loads French again for this
    // fixture's next test.
    Translator::instance().load(QStringLiteral("fr"));
}

} // namespace
} // namespace tw::test
