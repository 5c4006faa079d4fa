/*
 * Drives the sovereign identity screens as a user would, clicking and typing in a live Qt window,
 * and checks what ends up on screen, in the encrypted store, in the scripted database and in the
 * program's output. The fixture builds a provider container whose overrides supply the store, the
 * database, the signed-in user and the quiz randomness, then pushes the screen under test above a
 * plain gate page. A test scripts the account first, acts on the screen, then pumps the event loop
 * until the asynchronous result shows. Back at the gate means a navigator depth of 1. Teardown has
 * to unblock held database calls before it waits for the worker threads.
 */
#include "core/crypto/SecureRandom.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/IdentityBindingService.h"
#include "features/sovereignty/binding/IdentityRecord.h"
#include "features/sovereignty/binding/IdentityTestSupport.h"
#include "features/sovereignty/identity/IdentityProviders.h"
#include "features/sovereignty/identity/SeedImportController.h"
#include "features/sovereignty/identity/SeedVerificationController.h"
#include "features/sovereignty/screens/IdentityMismatchBanner.h"
#include "features/sovereignty/screens/IdentityWidgets.h"
#include "features/sovereignty/screens/SeedGenerationScreen.h"
#include "features/sovereignty/screens/SeedImportScreen.h"
#include "features/sovereignty/screens/SeedVerificationScreen.h"
#include "features/sovereignty/screens/SovereignSetupScreen.h"
#include "main/gate/GateScreens.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <random>

namespace tw {
namespace {

using Status = IdentityBindingStatus;
using test::kPhraseA;
using test::kPhraseB;

// Goes into both the storage key and the binding check, so the scripted record and the stored
// phrase belong to the same user.
constexpr const char* kUid = "screen-user";

// The account as the database holds it, scripted per test; records what it was asked.
class ScriptedFirestore final : public FirestoreClient {
public:
    // BoundToA and BoundToB differ only in the phrase the record is derived from: for a test that
    // enters kPhraseA, the first is a match and the second a mismatch.
    enum class Account { Empty, BoundToA, BoundToB, Unreachable };
    // Atomic because calls arrive on worker threads while the test thread changes the script and
    // reads the counters.
    std::atomic<Account> account{Account::Empty};
    std::atomic<bool> refuseWrites{false};
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    // While set, every call waits for release().
    std::atomic<bool> holding{false};

    // Setting a promise twice throws, and a test may release before TearDown() does so again,
    // hence the once flag. The gate stays open afterwards: setting `holding` again would no longer
    // block a call.
    void release() {
        std::call_once(released_, [this] { gate_.set_value(); });
    }

    // The path is ignored, so whichever document is asked for gets the account's answer.
    FirestoreDocument get(const std::string& path) override {
        answer();
        // Counted after answer(), so a call that throws for Unreachable leaves the counter as it
        // was. RestoreOutcomes relies on this in its "cannot be checked" row.
        ++reads;
        // Starts out as a missing document, which is what Empty returns unchanged.
        FirestoreDocument doc{path, false, {}, {}, {}};
        // One copy, so that the tests below and the choice of phrase agree even if another thread
        // changes the script meanwhile.
        const Account a = account;
        if (a == Account::BoundToA || a == Account::BoundToB) {
            const std::string phrase = a == Account::BoundToA ? kPhraseA : kPhraseB;
            doc.exists = true;
            // Derived with the production key and check functions, so the comparison made by the
            // code under test is a real one and not a match of canned strings.
            doc.fields = IdentityRecord{IdentityRecord::kVersion,
                                        IdentityBindingService::computeCheck(MetadataCryptoService::deriveKeyNow(phrase), kUid)}
                             .toMap();
        }
        return doc;
    }
    std::vector<FirestoreDocument> list(const std::string&) override {
        answer();
        return {};
    }
    // Adds to the same counter as get(); list() and count() leave it alone.
    std::vector<FirestoreDocument> query(const FirestoreQuery&) override {
        answer();
        ++reads;
        return {};
    }
    std::int64_t count(const FirestoreQuery&) override {
        answer();
        return 0;
    }
    // The batch content is not looked at; tests only compare how many commits went through. A
    // refused one throws before the increment and so counts as 0.
    void commit(const FirestoreBatch&) override {
        answer();
        if (refuseWrites) throw FirestoreError(403, "PERMISSION_DENIED", "writes refused by the test");
        ++writes;
    }

private:
    // Unreachable comes before the hold, so a scripted network failure is immediate even while
    // `holding` is set. The wait blocks the calling thread, which must therefore not be the one
    // running the test.
    void answer() {
        if (account == Account::Unreachable) throw FirestoreError(503, "UNAVAILABLE", "no network in this test");
        if (holding) released_future_.wait();
    }
    std::promise<void> gate_;
    // Initialised from gate_, so it has to stay declared after it. Shared, because several calls
    // may wait for the same release.
    std::shared_future<void> released_future_ = gate_.get_future().share();
    std::once_flag released_;
};

// Tests run on the GUI thread, so simply blocking would keep queued results from being delivered;
// this pumps events between checks instead. A condition that already holds returns true without
// processing anything, and a timeout returns false for the caller to assert on.
bool waitUntil(const std::function<bool()>& done, int ms = 8000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        // processEvents() leaves deleteLater() requests pending when no event loop is running,
        // hence the explicit send below. Without it the tests that wait for a QPointer to become
        // null would time out.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // As the event loop would: answered dialogs and closed pages go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Yields to the worker threads rather than spinning at full speed.
        QThread::msleep(2);
    }
    return true;
}

// Stream extraction skips runs of blanks and line breaks, so no empty words come out.
std::vector<std::string> wordsOf(const std::string& phrase) {
    std::vector<std::string> words;
    std::istringstream in(phrase);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// One signed-in user with an empty store, the scripted database, and a window
// whose navigator's bottom route stands for the gate.
class IdentityScreensTest : public ::testing::Test {
public:
    void SetUp() override {
        Translator::instance().load(QStringLiteral("fr"));
        // A new directory and a new random key for each test, so no phrase carries over from one
        // test to the next.
        box_ = EncryptedBox::open(dir_.path(), "screens", secureRandomBytes(32));
        firestore_ = std::make_shared<ScriptedFirestore>();
        std::vector<ProviderOverride> overrides;
        overrides.push_back(overrideWithValue(secureBoxProvider, box_));
        overrides.push_back(overrideWithValue(firestoreClientProvider, std::shared_ptr<FirestoreClient>(firestore_)));
        // Reads uid_ at the time of the call, not now, so a test can sign the user out after the
        // container exists.
        overrides.push_back(overrideWithValue(currentUidSourceProvider, CurrentUidSource([this] { return uid_; })));
        // Seeded with a constant so that the quiz draws the same questions on each run. The engine
        // sits behind a shared pointer because copies of a std::function would otherwise each
        // carry their own engine state. The bound is exclusive and must be at least 1: a bound of
        // 12 gives 0 to 11.
        overrides.push_back(overrideWithValue(quizRandomProvider, std::function<QuizRandom()>([] {
            auto engine = std::make_shared<std::mt19937>(42);
            return QuizRandom([engine](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(*engine); });
        })));
        container_ = std::make_unique<ProviderContainer>(std::move(overrides));
        window_ = std::make_unique<QWidget>();
        window_->resize(390, 844);
        auto* layout = new QVBoxLayout(window_.get());
        navigator_ = new Navigator(window_.get());
        layout->addWidget(navigator_);
        // Stands at depth 1 and is never popped by popToBottom(), so a depth of 1 means that the
        // pushed screens are gone.
        auto* gate = new QWidget;
        gate->setObjectName(QStringLiteral("gate"));
        navigator_->push(createDesktopRoute(gate));
        window_->show();
    }
    void TearDown() override {
        // Has to come first: a worker still held in answer() would never finish, and waitForDone()
        // below would hang.
        firestore_->release();
        // Screens are built with a reference to the container, so they go before it does.
        window_.reset();
        container_.reset();
        // Jobs still running may use the database or the box, so they finish before the box is
        // waited for and the members are destroyed.
        QThreadPool::globalInstance()->waitForDone();
        box_->waitForIdle();
    }

    // Shows `screen` above the gate, as the screen that pushed it would.
    template <typename S>
    S* show(S* screen) {
        // The navigator takes the page over, so callers pass a fresh `new` and must not delete it.
        // The returned pointer dangles once the page has been closed and deleted.
        navigator_->push(createDesktopRoute(screen));
        QCoreApplication::processEvents();
        return screen;
    }
    QWidget* top() const { return navigator_->topPage(); }
    // Goes through the app's own storage service and key function. Empty when nothing is stored
    // for kUid, even after a test has reset uid_.
    std::optional<std::string> stored() {
        return container_->read(secureStorageServiceProvider)->readSecureData(SovereignIdentityService::storageKeyFor(kUid));
    }
    // An ASSERT here ends only this helper, not the calling test, which carries on with the
    // failure recorded. The enabled check matters because a click on a disabled button is silently
    // ignored.
    void click(QWidget* in, const char* name) {
        auto* button = in->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    ModalCard* dialog() const { return ModalCard::current(window_.get(), "choiceDialog"); }
    // Returns the first label that has text, skipping those without any, or an empty string when
    // no bar is showing.
    QString snack() const {
        QWidget* bar = currentSnackBar();
        if (!bar) return {};
        for (auto* label : bar->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) return label->text();
        }
        return {};
    }

    // Declared before the box so that it is destroyed after it; members go in reverse order.
    test::TempDir dir_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<ScriptedFirestore> firestore_;
    std::optional<std::string> uid_ = kUid;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
    // Owned by window_ as its child, so it is no longer valid once TearDown() has reset the
    // window.
    Navigator* navigator_ = nullptr;
};

// ---- set-up ----------------------------------------------------------------

TEST_F(IdentityScreensTest, SetUpContinueOpensWhatTheAccountCheckAllows) {
    using A = ScriptedFirestore::Account;
    struct Row {
        const char* name;
        A account;
        const char* dialogAnswer;  // clicked in the existing-identity dialog, or "" / "escape"
        const char* confirmAnswer; // clicked in the lost-phrase confirmation, or ""
        const char* opened;        // class of the page on top afterwards
    };
    const Row rows[] = {
        {"no identity: generation at once", A::Empty, "", "", "SeedGenerationScreen"},
        {"check failed: stays, with a message", A::Unreachable, "", "", "SovereignSetupScreen"},
        {"existing identity, import", A::BoundToB, "existingImportButton", "", "SeedImportScreen"},
        {"existing identity, dialog dismissed", A::BoundToB, "escape", "", "SovereignSetupScreen"},
        {"lost phrase, cancelled", A::BoundToB, "lostPhraseButton", "cancelButton", "SovereignSetupScreen"},
        {"lost phrase, confirmed", A::BoundToB, "lostPhraseButton", "confirmLostButton", "SeedGenerationScreen"},
    };
    // The rows share one window and one container, so each must end with the gate alone and no
    // dialog open before the next begins.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the click, since the click is what starts the account check.
        firestore_->account = row.account;
        auto* setup = show(new SovereignSetupScreen(*container_));
        click(setup, "continueButton");
        // The end of loading marks the answer as received; the extra pass over the events lets the
        // resulting message, dialog or page appear.
        ASSERT_TRUE(waitUntil([&] { return !setup->isLoading(); }));
        QCoreApplication::processEvents();
        if (row.account == A::Unreachable) {
            EXPECT_EQ(snack(), translate(QStringLiteral("sovereignty.identity.error_unverified")));
            EXPECT_TRUE(setup->findChild<QPushButton*>(QStringLiteral("continueButton"))->isEnabled()) << "another try is possible";
        }
        // Tests the first character, so "" means that this row expects no dialog to answer.
        if (*row.dialogAnswer) {
            ASSERT_NE(dialog(), nullptr);
            // Not a button name: it stands for dismissing the dialog with the key.
            if (std::string(row.dialogAnswer) == "escape") {
                QTest::keyClick(dialog(), Qt::Key_Escape);
            } else {
                click(dialog(), row.dialogAnswer);
            }
            QCoreApplication::processEvents();
        }
        if (*row.confirmAnswer) {
            // The confirmation is found by the same dialog() call as the first question, so it is
            // waited for instead of being taken as present right after the click.
            ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
            click(dialog(), row.confirmAnswer);
        }
        // Qt reports class names with their namespace, so "SeedImportScreen" in the table is
        // compared as "tw::SeedImportScreen".
        ASSERT_TRUE(waitUntil([&] { return top()->metaObject()->className() == QByteArray("tw::") + row.opened; }))
            << top()->metaObject()->className();
        EXPECT_FALSE(stored()) << "the set-up screen stores nothing";
        navigator_->popToBottom();
        // Also waits for the dialog to go; a leftover one would be picked up by dialog() in the
        // next row.
        ASSERT_TRUE(waitUntil([&] { return navigator_->depth() == 1 && !dialog(); }));
    }
}

TEST_F(IdentityScreensTest, SetUpImportWorksWhileTheCheckRuns) {
    // Keeps the account check pending, so the loading state can be examined for as long as the
    // test needs and the import button pressed in the middle of it.
    firestore_->holding = true;
    auto* setup = show(new SovereignSetupScreen(*container_));
    click(setup, "continueButton");
    EXPECT_TRUE(setup->isLoading());
    EXPECT_FALSE(setup->findChild<QPushButton*>(QStringLiteral("continueButton"))->isEnabled());
    click(setup, "importButton");
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<SeedImportScreen*>(top()) != nullptr; }));
    // Lets the pending check finish with the import page already on top. The release in TearDown()
    // then does nothing.
    firestore_->release();
}

TEST_F(IdentityScreensTest, TheGateShowsTheSetUpScreen) {
    GateContext context{*container_, *navigator_};
    // Never pushed on the navigator, so nothing else owns the screen and the test deletes it.
    std::unique_ptr<QWidget> screen(GateScreenFactories::defaults().sovereignSetup(context));
    EXPECT_NE(qobject_cast<SovereignSetupScreen*>(screen.get()), nullptr);
}

// ---- generation --------------------------------------------------------------

TEST_F(IdentityScreensTest, GenerationShowsAFreshPhraseOnceWithoutAWayToCopyIt) {
    // A known marker: if any copy got through, the clipboard would no longer read "before".
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Created before the first screen so that output written while the phrase is generated is
    // covered too.
    test::OutputWatch output;
    // ASSERT needs a function returning void, so a missing cell is reported as an empty list,
    // which the size check in the test turns into a failure. Cell names count from 1 while
    // phrasePositionLabel() counts from 0: wordCell1 carries the label for 0.
    auto cellWords = [](QWidget* screen) {
        std::vector<std::string> words;
        for (int i = 1; i <= 12; ++i) {
            auto* cell = screen->findChild<QWidget*>(QStringLiteral("wordCell%1").arg(i));
            if (!cell) return std::vector<std::string>{};
            EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("position"))->text(), phrasePositionLabel(i - 1));
            auto* word = cell->findChild<QLabel*>(QStringLiteral("word"));
            EXPECT_EQ(word->textInteractionFlags(), Qt::NoTextInteraction);
            words.push_back(word->text().toStdString());
        }
        // Together with the loop this pins the grid to exactly twelve cells.
        EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("wordCell13")), nullptr);
        return words;
    };
    auto* first = show(new SeedGenerationScreen(*container_));
    const auto words = cellWords(first);
    ASSERT_EQ(words.size(), 12u);
    std::string phrase;
    for (const auto& w : words) phrase += (phrase.empty() ? "" : " ") + w;
    EXPECT_TRUE(SovereignIdentityService::validateMnemonic(phrase));

    // Select-all and copy keys reach nothing that copies.
    first->setFocus();
    QTest::keyClick(first, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(first, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    // The quiz asks about the phrase shown.
    click(first, "writtenButton");
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SeedVerificationScreen*>(top()) != nullptr; }));
    // Refers to data inside the quiz page's controller, so it may only be used until the page is
    // popped below.
    const auto& quiz = qobject_cast<SeedVerificationScreen*>(top())->controller().quiz();
    // Positions are zero-based and index the words read from the generation page. Finding each of
    // them among the choices shows that the phrase was handed over unchanged.
    for (const int p : quiz.positions) {
        const auto& choices = quiz.choices.at(p);
        EXPECT_NE(std::find(choices.begin(), choices.end(), words[static_cast<std::size_t>(p)]), choices.end());
    }
    navigator_->popToBottom();
    ASSERT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));

    auto* second = show(new SeedGenerationScreen(*container_));
    EXPECT_NE(cellWords(second), words) << "every visit generates its own phrase";
    navigator_->popToBottom();
    ASSERT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));
    EXPECT_FALSE(stored()) << "leaving before the quiz stores nothing";
    EXPECT_FALSE(output.mentions(phrase));
    // A few words in a row would give part of the phrase away, so a partial leak fails as well as
    // the full one.
    EXPECT_FALSE(output.mentions(words[0] + " " + words[1] + " " + words[2]));
}

// ---- quiz ----------------------------------------------------------------------

class QuizScreenTest : public IdentityScreensTest {
public:
    SeedVerificationScreen* open() { return show(new SeedVerificationScreen(*container_, kPhraseA)); }
    // Split from the same phrase that open() passes to the screen, so a quiz position can be used
    // directly as an index here.
    const std::vector<std::string> words = wordsOf(kPhraseA);

    QPushButton* finish(SeedVerificationScreen* quiz) { return quiz->findChild<QPushButton*>(QStringLiteral("finishButton")); }
    // Compares by word, so a choice equal to the right answer is never taken as wrong. Null if the
    // question offers nothing else; pickAll() asserts on that.
    QPushButton* wrongChip(SeedVerificationScreen* quiz, int p) {
        for (const auto& w : quiz->controller().quiz().choices.at(p)) {
            if (w != words[static_cast<std::size_t>(p)]) return quiz->chip(p, w);
        }
        return nullptr;
    }
    // Picks the right word for every question; `wrongAt` >= 0 picks a wrong one there.
    void pickAll(SeedVerificationScreen* quiz, int wrongAt = -1) {
        // Call this with no picks made: the chips toggle, so clicking one that is already selected
        // would remove the answer.
        const auto& positions = quiz->controller().quiz().positions;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const int p = positions[i];
            // wrongAt counts questions, not words: with positions 1, 4 and 9, wrongAt 2 spoils the
            // answer for word index 9. The default -1 equals no index, so every pick is right.
            QPushButton* chip = static_cast<int>(i) == wrongAt ? wrongChip(quiz, p) : quiz->chip(p, words[static_cast<std::size_t>(p)]);
            ASSERT_NE(chip, nullptr);
            QTest::mouseClick(chip, Qt::LeftButton);
        }
    }
    int checkedChips(SeedVerificationScreen* quiz) {
        int n = 0;
        // Adds 1 for a checked chip and 0 for other buttons, such as the finish button.
        for (auto* b : quiz->findChildren<QPushButton*>()) n += b->isCheckable() && b->isChecked();
        return n;
    }
};

TEST_F(QuizScreenTest, ChipsToggleAndFinishNeedsThreeAnswers) {
    auto* quiz = open();
    const auto& q = quiz->controller().quiz();
    ASSERT_EQ(q.positions.size(), 3u);
    for (const int p : q.positions) {
        EXPECT_NE(quiz->findChild<QLabel*>(QStringLiteral("question%1").arg(p + 1)), nullptr) << "labels count from 1";
    }
    EXPECT_FALSE(finish(quiz)->isEnabled());
    const int p0 = q.positions[0];
    QPushButton* right = quiz->chip(p0, words[static_cast<std::size_t>(p0)]);
    // Belongs to the same question as `right`, so picking it has to replace that pick rather than
    // add a second one.
    QPushButton* other = wrongChip(quiz, p0);
    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_TRUE(right->isChecked());
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_TRUE(other->isChecked());
    EXPECT_FALSE(right->isChecked()) << "one pick per question";
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(other->isChecked()) << "picking the selected chip again removes the pick";
    EXPECT_EQ(checkedChips(quiz), 0);

    // Starts from zero picks, as just checked, so three clicks give three answers.
    pickAll(quiz);
    EXPECT_EQ(checkedChips(quiz), 3);
    EXPECT_TRUE(finish(quiz)->isEnabled());
    // A second click on a chosen chip takes the answer back, leaving two of three and disabling
    // the button again.
    QTest::mouseClick(quiz->chip(p0, words[static_cast<std::size_t>(p0)]), Qt::LeftButton);
    EXPECT_FALSE(finish(quiz)->isEnabled());
}

TEST_F(QuizScreenTest, AWrongPickClearsEveryPickAndKeepsTheQuestions) {
    auto* quiz = open();
    // A copy, not a reference: it must keep the old choices to show that the wrong answer did not
    // draw new ones.
    const auto before = quiz->controller().quiz().choices;
    // Two right answers and a wrong third: one mistake is enough to clear the right picks too.
    pickAll(quiz, /*wrongAt=*/2);
    click(quiz, "finishButton");
    auto* error = quiz->findChild<IdentityErrorBox*>();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), translate(QStringLiteral("sovereignty.verification.error_mismatch")));
    EXPECT_EQ(checkedChips(quiz), 0);
    EXPECT_FALSE(finish(quiz)->isEnabled());
    EXPECT_EQ(quiz->controller().quiz().choices, before);
    EXPECT_FALSE(stored());
    EXPECT_EQ(firestore_->writes, 0);

    // With the picks cleared, a full new set can be made; the message outlasts it because only a
    // submission replaces it.
    pickAll(quiz);
    EXPECT_TRUE(error->isVisible()) << "kept until the next submission";
}

TEST_F(QuizScreenTest, RightAnswersStoreBindAndReturnToTheGateEvenWhenTheBindingFails) {
    // The account stays Empty in both passes, so a binding is attempted each time and only its
    // outcome differs.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "binding refused" : "binding written");
        firestore_->refuseWrites = refused;
        const int writesBefore = firestore_->writes;
        // The first pass leaves the phrase stored; without the removal the second would start with
        // an identity already set up.
        test::await(container_->read(secureStorageServiceProvider)->deleteSecureData(SovereignIdentityService::storageKeyFor(kUid)));
        // The state is cached by the container, so it has to be invalidated to see the removal.
        container_->invalidate(sovereignIdentityStateProvider);
        EXPECT_FALSE(test::await(container_->read(sovereignIdentityStateProvider))) << "the gate shows the set-up";
        test::OutputWatch output;
        auto* quiz = open();
        QPointer<SeedVerificationScreen> alive(quiz);
        pickAll(quiz);
        click(quiz, "finishButton");
        // Checked straight after the click, before events are pumped, so the completed save cannot
        // yet have closed the page.
        EXPECT_TRUE(quiz->findChild<QWidget*>(QStringLiteral("loading"))->isVisible()) << "only the progress while saving";
        // The guarded pointer turns null only when the page is destroyed, so this waits for the
        // deletion as well as for the return to the gate.
        ASSERT_TRUE(waitUntil([&] { return !alive && navigator_->depth() == 1; }));
        EXPECT_EQ(stored(), kPhraseA);
        EXPECT_TRUE(test::await(container_->read(sovereignIdentityStateProvider))) << "the gate moves on";
        // The counter runs on across passes, hence the difference. A refused commit is never
        // counted, while the phrase is stored either way.
        EXPECT_EQ(firestore_->writes - writesBefore, refused ? 0 : 1);
        if (refused) {
            EXPECT_TRUE(output.mentions("[IDENTITY] Liaison reportée"));
        }
        EXPECT_FALSE(output.mentions(kPhraseA));
        EXPECT_FALSE(output.mentions(words[0] + " " + words[1]));
    }
}

TEST_F(QuizScreenTest, AFailedStoreWriteKeepsThePicksAndShowsTheGenericError) {
    uid_.reset(); // nobody to store for: the write fails
    auto* quiz = open();
    pickAll(quiz);
    click(quiz, "finishButton");
    ASSERT_TRUE(waitUntil([&] { return !quiz->controller().state().isLoading; }));
    EXPECT_EQ(quiz->findChild<IdentityErrorBox*>()->text(), translate(QStringLiteral("errors.generic")));
    EXPECT_EQ(checkedChips(quiz), 3);
    EXPECT_TRUE(finish(quiz)->isEnabled()) << "the user may submit again";
    // The gate plus the quiz: the failed save has not closed the page.
    EXPECT_EQ(navigator_->depth(), 2);
}

// ---- import ----------------------------------------------------------------------

class ImportScreenTest : public IdentityScreensTest {
public:
    SeedImportScreen* open() { return show(new SeedImportScreen(*container_)); }
    QPlainTextEdit* input(SeedImportScreen* s) { return s->findChild<QPlainTextEdit*>(QStringLiteral("phraseInput")); }
    QPushButton* restoreButton(SeedImportScreen* s) { return s->findChild<QPushButton*>(QStringLiteral("restoreButton")); }
    // Types `text` key by key; "\n" is the Return key.
    void type(SeedImportScreen* s, const QString& text) {
        QPlainTextEdit* field = input(s);
        field->setFocus();
        // The text "a\nb" becomes a, Return, b. A trailing line break leaves an empty last piece,
        // so Return is pressed and nothing follows it.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClicks(field, lines[i]);
        }
    }
    void clear(SeedImportScreen* s) {
        // Uses the keyboard rather than the widget's clear(), so the edit takes the same way in as
        // a user's.
        input(s)->setFocus();
        QTest::keyClick(input(s), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(input(s), Qt::Key_Delete);
    }
};

TEST_F(ImportScreenTest, TwelveWordsEnableRestoreAndTheGridFollowsTheInput) {
    auto* screen = open();
    EXPECT_FALSE(restoreButton(screen)->isEnabled());
    EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("emptyHint"))->isVisible());
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("countIncomplete"))->isVisible()) << "no icon at 0";

    const auto words = wordsOf(kPhraseA);
    QString eleven;
    // Index 3 and 7 are followed by a line break, the others by two blanks, so eleven upper-case
    // words sit on three lines. This shows that case, repeated blanks and line breaks do not upset
    // the count, and the trailing blanks keep the twelfth word apart when it is typed later.
    for (std::size_t i = 0; i < 11; ++i) eleven += QString::fromStdString(words[i]).toUpper() + (i % 4 == 3 ? "\n" : "  ");
    type(screen, eleven);
    EXPECT_FALSE(restoreButton(screen)->isEnabled());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("countIncomplete"))->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("wordCount"))->text(),
              translate(QStringLiteral("sovereignty.recovery.word_count"), {{QStringLiteral("count"), QStringLiteral("11")}}));
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("wordCell12")), nullptr) << "twelve cells at least";

    type(screen, QString::fromStdString(words[11]).toUpper());
    EXPECT_TRUE(restoreButton(screen)->isEnabled());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("countComplete"))->isVisible());
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("emptyHint"))->isVisible());
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("wordCell1"))->findChild<QLabel*>(QStringLiteral("word"))->text(),
              QString::fromStdString(words[0]).toUpper()) << "shown as typed";

    // The leading blank matters: without it the letters would extend the twelfth word instead of
    // making a thirteenth.
    type(screen, QStringLiteral(" extra"));
    EXPECT_FALSE(restoreButton(screen)->isEnabled());
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("wordCell13")), nullptr);
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("countIncomplete"))->isVisible());
}

TEST_F(ImportScreenTest, RestoreOutcomes) {
    using A = ScriptedFirestore::Account;
    // A row with a message expects the screen to stay open with that error; a null message expects
    // it to close after restoring. When reachesTheCloud is true the number of reads is left
    // unchecked.
    struct Row {
        const char* name;
        A account;
        std::string typed;
        bool refuseWrites;
        const char* message;    // in the error box, or nothing when restored
        bool stores;
        int writes;             // bindings written here
        bool reachesTheCloud;
    };
    // Upper case with a line break after WAVE, to show that the input is normalised before it is
    // checked and stored.
    const std::string upper = QString::fromStdString(kPhraseA).toUpper().replace(QStringLiteral("WAVE "), QStringLiteral("WAVE\n")).toStdString();
    // Twelve words, so the button is enabled, but the phrase fails validation. It must be rejected
    // before the database is asked.
    const std::string badChecksum = "legal winner thank year wave sausage worth useful legal winner thank thank";
    const Row rows[] = {
        {"wrong checksum", A::Empty, badChecksum, false, "sovereignty.recovery.error_invalid", false, 0, false},
        {"bound to another phrase", A::BoundToB, kPhraseA, false, "sovereignty.identity.error_mismatch", false, 0, true},
        {"cannot be checked", A::Unreachable, kPhraseA, false, "sovereignty.identity.error_unverified", false, 0, false},
        {"matches", A::BoundToA, upper, false, nullptr, true, 0, true},
        {"unbound: stored and bound", A::Empty, kPhraseA, false, nullptr, true, 1, true},
        {"unbound, binding refused: still stored", A::Empty, kPhraseA, true, nullptr, true, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes what an earlier row stored, so that the check on stored() speaks for this row
        // alone.
        test::await(container_->read(secureStorageServiceProvider)->deleteSecureData(SovereignIdentityService::storageKeyFor(kUid)));
        firestore_->account = row.account;
        firestore_->refuseWrites = row.refuseWrites;
        // The counters add up over the rows, so each row compares against its own starting values.
        const int readsBefore = firestore_->reads;
        const int writesBefore = firestore_->writes;
        test::OutputWatch output;
        auto* screen = open();
        QPointer<SeedImportScreen> alive(screen);
        type(screen, QString::fromStdString(row.typed));
        click(screen, "restoreButton");
        if (row.message) {
            ASSERT_TRUE(waitUntil([&] { return !screen->controller().state().isLoading; }));
            auto* error = screen->findChild<IdentityErrorBox*>();
            EXPECT_TRUE(error->isVisible());
            EXPECT_EQ(error->text(), translate(QString::fromLatin1(row.message)));
            EXPECT_EQ(input(screen)->toPlainText().toStdString(), row.typed) << "the input stays as typed";
            EXPECT_TRUE(restoreButton(screen)->isEnabled()) << "another try is possible";
            // After an error the page stays open and has to be removed here; after a restore it
            // closes by itself.
            navigator_->popToBottom();
        } else {
            ASSERT_TRUE(waitUntil([&] { return !alive && navigator_->depth() == 1; }));
            EXPECT_EQ(snack(), translate(QStringLiteral("sovereignty.recovery.success_message")));
            EXPECT_TRUE(currentSnackBar()->styleSheet().contains(QColor(0xFF2A6753).name())) << "the screen's own green";
            EXPECT_TRUE(test::await(container_->read(sovereignIdentityStateProvider))) << "the gate moves on";
        }
        ASSERT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));
        // Covers the refusals too: a phrase that is invalid, mismatched or cannot be checked must
        // leave the store empty.
        EXPECT_EQ(stored().has_value(), row.stores);
        if (row.stores) {
            EXPECT_EQ(stored(), kPhraseA) << "lower case, single blanks";
        }
        EXPECT_EQ(firestore_->writes - writesBefore, row.writes);
        if (!row.reachesTheCloud) {
            // An Unreachable call throws before it is counted, so this row passes even though the
            // database was tried.
            EXPECT_EQ(firestore_->reads, readsBefore);
        }
        EXPECT_FALSE(output.mentions(kPhraseA));
        // The typed form can differ from the stored one in case and spacing, so both are searched
        // for.
        EXPECT_FALSE(output.mentions(row.typed));
    }
}

TEST_F(ImportScreenTest, ClearingTheInputClearsTheErrorAndNothingIsCopiedOut) {
    auto* screen = open();
    // Fails validation, which is a way to bring up the error without scripting the account.
    type(screen, QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank thank"));
    click(screen, "restoreButton");
    auto* error = screen->findChild<IdentityErrorBox*>();
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    type(screen, QStringLiteral(" more"));
    EXPECT_TRUE(error->isVisible()) << "typing keeps the error";

    QApplication::clipboard()->setText(QStringLiteral("before"));
    // With everything selected, both shortcuts would have something to take if they worked, so the
    // unchanged clipboard means something.
    input(screen)->selectAll();
    QTest::keyClick(input(screen), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(input(screen), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(input(screen)->toPlainText().isEmpty()) << "cut is refused, nothing lost";

    clear(screen);
    EXPECT_FALSE(error->isVisible());
    EXPECT_FALSE(restoreButton(screen)->isEnabled());
}

// ---- banner ------------------------------------------------------------------------

TEST_F(IdentityScreensTest, TheBannerShowsOnlyForAMismatchAndLeadsToTheImport) {
    using Future = QFuture<std::optional<Status>>;
    // A holder shared with the override: the test swaps the future inside it and invalidates the
    // provider, which then reads the new one.
    auto status = std::make_shared<Future>(QtFuture::makeReadyFuture(std::optional<Status>()));
    // Replaces the fixture's container, which can be dropped here because so far only the plain
    // gate page has been pushed. The binding status is the only provider overridden in the new
    // one.
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        overrideWith(identityBindingStatusProvider, [status](Ref&) { return *status; })});
    auto* home = show(new QWidget);
    auto* layout = new QVBoxLayout(home);
    auto* banner = new IdentityMismatchBanner(*container_, home);
    layout->addWidget(banner);
    // Takes up the spare height, so the banner is not stretched by the layout.
    layout->addStretch(1);
    auto* card = banner->findChild<QWidget*>(QStringLiteral("mismatchCard"));

    QPromise<std::optional<Status>> computing;
    // A promise has to be started before it can report a result; until finish() its future counts
    // as running.
    computing.start();
    // "computing" must stay last: it is then the status in force after the loop, and finishing it
    // is what brings up the card.
    const std::pair<const char*, Future> hidden[] = {
        {"nothing", QtFuture::makeReadyFuture(std::optional<Status>())},
        {"matches", QtFuture::makeReadyFuture(std::optional<Status>(Status::matches))},
        {"unbound", QtFuture::makeReadyFuture(std::optional<Status>(Status::unbound))},
        {"unknown", QtFuture::makeReadyFuture(std::optional<Status>(Status::unknown))},
        {"computing", computing.future()},
    };
    for (const auto& [name, future] : hidden) {
        SCOPED_TRACE(name);
        *status = future;
        container_->invalidate(identityBindingStatusProvider);
        QCoreApplication::processEvents();
        EXPECT_FALSE(card->isVisible());
        // Hiding the card is not enough: the banner itself stays in the page, so its own height
        // has to fall to 0.
        EXPECT_EQ(banner->sizeHint().height(), 0) << "takes no room";
    }
    // The computation that was running ends in a mismatch: the card appears.
    computing.addResult(std::optional<Status>(Status::mismatch));
    // The result is added first, since a finished promise accepts no more of them. The provider is
    // not invalidated here: the banner has to follow the future it already has.
    computing.finish();
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("mismatchText"))->text(),
              translate(QStringLiteral("sovereignty.identity.mismatch_banner")));

    click(banner, "mismatchAction");
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SeedImportScreen*>(top()) != nullptr; }));
    // Closes only the import page, so the page with the banner is on top again and the card can be
    // seen to disappear.
    navigator_->close(top());
    ASSERT_TRUE(waitUntil([&] { return top() == home; }));

    // A restore invalidates the status; a match hides the card again.
    *status = QtFuture::makeReadyFuture(std::optional<Status>(Status::matches));
    container_->invalidate(identityBindingStatusProvider);
    ASSERT_TRUE(waitUntil([&] { return !card->isVisible(); }));
}

} // namespace
} // namespace tw
