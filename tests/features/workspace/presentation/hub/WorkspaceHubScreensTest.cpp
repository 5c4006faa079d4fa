/*
 * Tests the expiry-chip and invite-code rules as plain functions, then drives the create, join and
 * hub screens with simulated keys and clicks. The fixture swaps the notifier, the screen
 * operations and the clock for objects the test controls, so a press is recorded in FakeOps and
 * its result arrives when the test answers. A typical test opens a screen, acts on it, sets the
 * notifier's state, answers the held promise and waits for the screen to react. Fixture tests run
 * at a narrow and a wide window size, while the refresh test builds its own container so that the
 * notifier can be rebuilt.
 */
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/hub/CreateWorkspaceScreen.h"
#include "features/workspace/presentation/hub/JoinWorkspaceScreen.h"
#include "features/workspace/presentation/hub/WorkspaceHubScreen.h"
#include "support/NavigatorHost.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono_literals;

// Searches the whole subtree by object name and gives null when nothing matches. Most callers
// dereference the result directly, so renaming a widget in a screen crashes these tests instead of
// failing them neatly.
template <typename T = QWidget>
T* find(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

// Reads the first label inside the current snack bar. A missing bar or label gives an empty
// string, so a comparison with an expected message fails without a crash.
QString snackText() {
    QWidget* bar = currentSnackBar();
    if (!bar) return {};
    auto* label = bar->findChild<QLabel*>();
    return label ? label->text() : QString();
}

// ---- rules without widgets ----

TEST(WorkspaceExpiryChips, TheChosenChipIsTheOneWithinSixtySeconds) {
    // A fixed instant, so the offsets below are exact and the result does not depend on the
    // machine's clock.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1773482400000);
    struct Case {
        qint64 aheadMs;
        std::optional<int> chip;
    };
    // Milliseconds in a day, as qint64: 36500 * day is 3,153,600,000,000, far beyond a 32-bit
    // integer.
    const qint64 day = 86400000;
    const Case cases[] = {
        {day, 0},
        {7 * day, 1},
        {30 * day, 2},
        {36500 * day, 3},
        {7 * day + 59999, 1},
        {7 * day - 59999, 1},
        {7 * day + 60000, std::nullopt}, // strictly less than 60 s
        {7 * day - 60000, std::nullopt},
        {0, std::nullopt},
        {2 * day, std::nullopt},
        {-7 * day, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aheadMs);
        // Both arguments are instants and the function compares their distance with the chips' 1,
        // 7, 30 and 36500 days. For 7 days + 59,999 ms the gap to chip 1 is 59,999 ms and it
        // matches; one millisecond more and no chip does. The rows on both sides of 7 days show
        // that the tolerance is symmetric.
        EXPECT_EQ(selectedExpiryOption(now.addMSecs(c.aheadMs), now), c.chip);
    }
}

// Checks the two functions side by side because they are independent: fullCode trims, upper-cases
// and joins the four groups with hyphens even when isCodeComplete refuses them. A caller therefore
// has to test completeness itself before sending.
TEST(WorkspaceJoinCode, CompletenessAndTheCodeSent) {
    struct Case {
        CodeGroups groups;
        bool complete;
        const char* sent;
    };
    const Case cases[] = {
        {{"abcd", "EFGH", "1234", "wxyz"}, true, "ABCD-EFGH-1234-WXYZ"},
        {{"k7qm", "4tzp", "9xha", "2wce"}, true, "K7QM-4TZP-9XHA-2WCE"},
        {{" abc", "EFGH", "1234", "WXYZ"}, false, "ABC-EFGH-1234-WXYZ"},     // a leading space: three after trimming
        {{"ab c", "EFGH", "1234", "WXYZ"}, true, "AB C-EFGH-1234-WXYZ"},     // an inner space counts and is sent
        {{"abcd ", "EFGH", "1234", "WXYZ"}, true, "ABCD-EFGH-1234-WXYZ"},    // trimmed before counting
        {{"abc", "EFGH", "1234", "WXYZ"}, false, "ABC-EFGH-1234-WXYZ"},
        {{"abcde", "EFGH", "1234", "WXYZ"}, false, "ABCDE-EFGH-1234-WXYZ"},
        {{"", "", "", ""}, false, "---"},
        {{"a-b-", "EFGH", "1234", "éçàù"}, true, "A-B--EFGH-1234-ÉÇÀÙ"},     // nothing is filtered
    };
    for (const Case& c : cases) {
        // Labels a failure with the joined code, since the rows have no name of their own.
        SCOPED_TRACE(fullCode(c.groups).toStdString());
        EXPECT_EQ(isCodeComplete(c.groups), c.complete);
        // The expected text is decoded as UTF-8 because one row holds accented letters; they count
        // as one character apiece and are upper-cased too.
        EXPECT_EQ(fullCode(c.groups), QString::fromUtf8(c.sent));
    }
}

// ---- screens ----

// A notifier that shows what the test sets.
class ShownNotifier : public WorkspaceNotifier {
public:
    using WorkspaceNotifier::WorkspaceNotifier;
    // Makes the notifier's setState callable from a test. Tests use it to place an error message
    // or a list of workspaces where the screens read them.
    void show(WorkspaceState s) { setState(std::move(s)); }
};

// Operations that record their calls and answer when the test says so.
struct FakeOps {
    // Arguments of one create call, kept as received so that trimming and the expiry instant can
    // be compared afterwards.
    struct Create {
        std::string name;
        std::optional<std::string> description;
        QDateTime expiry;
    };
    std::vector<Create> creates;
    std::vector<std::string> joins;
    std::vector<std::string> selects;
    // The unanswered create or join call; both share this one slot. Null means that nothing waits
    // for an answer, which TearDown relies on.
    std::shared_ptr<QPromise<std::optional<std::string>>> pending;
    std::shared_ptr<QPromise<void>> pendingSelect;
    // When false, select completes at once. Set it before the action that leads to the selection,
    // because it is read at the moment of the call.
    bool holdSelect = false;

    // Starts a new promise and returns its unfinished future, which leaves the calling screen busy
    // until answer(). A second call before the answer would replace the first promise, and
    // destroying an unfinished QPromise cancels its future.
    QFuture<std::optional<std::string>> hold() {
        pending = std::make_shared<QPromise<std::optional<std::string>>>();
        pending->start();
        return pending->future();
    }
    // Needs a held call, since the promise is dereferenced unchecked. It is moved out of the slot
    // first, so pending is already null if finishing the promise leads to another operation. The
    // result has to be added before finish(), as a finished promise accepts none.
    void answer(std::optional<std::string> value) {
        auto p = std::move(pending);
        p->addResult(std::move(value));
        p->finish();
    }
    // Builds the operations handed to the screens. The lambdas capture this object's address, so
    // it must stay in place and outlive whatever can still call them.
    std::shared_ptr<const WorkspaceScreenOps> ops() {
        auto o = std::make_shared<WorkspaceScreenOps>();
        o->create = [this](ProviderContainer&, const std::string& name, const std::optional<std::string>& description,
                           const QDateTime& expiry) {
            creates.push_back({name, description, expiry});
            return hold();
        };
        o->join = [this](ProviderContainer&, const std::string& code) {
            joins.push_back(code);
            return hold();
        };
        o->select = [this](ProviderContainer&, const std::string& id) {
            selects.push_back(id);
            if (!holdSelect) return QtFuture::makeReadyFuture();
            // This slot is not cleared when a test finishes the promise, so TearDown may call
            // finish() a second time; that has no effect on a finished promise.
            pendingSelect = std::make_shared<QPromise<void>>();
            pendingSelect->start();
            return pendingSelect->future();
        };
        return o;
    }
};

// Builds a model as it looks after decryption. Passing nullopt as the name gives a workspace whose
// name could not be shown, and the last argument fills bundleCount, which the cards present as
// proofs.
WorkspaceModel workspace(const char* id, std::optional<std::string> name, std::optional<std::string> description,
                         std::int64_t members, std::int64_t proofs) {
    WorkspaceModel w;
    w.id = id;
    w.encryptedName = "sealed";
    w.decryptedName = std::move(name);
    w.decryptedDescription = std::move(description);
    w.memberCount = members;
    w.bundleCount = proofs;
    return w;
}

// Shared set-up for the screen tests, with the window size as parameter. Expectations that differ
// between the two layouts branch on desktop().
class WorkspaceScreensTest : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override {
        // French is loaded first because several tests compare with literal French texts such as
        // "24 heures".
        Translator::instance().load(QStringLiteral("fr"));
        notifier = std::make_shared<ShownNotifier>(WorkspaceState{});
        // Starts at the same instant as the chip test above and moves only when a test advances
        // it.
        clock = std::make_shared<ManualClock>(ManualClock::TimePoint(std::chrono::milliseconds(1773482400000)));
        std::vector<ProviderOverride> overrides;
        // The container receives the notifier under its base type, while the fixture keeps the
        // ShownNotifier pointer so that tests can still call show() on the same object.
        overrides.push_back(overrideWithValue(workspaceProvider, std::shared_ptr<WorkspaceNotifier>(notifier)));
        overrides.push_back(overrideWithValue(workspaceScreenOpsProvider, fake.ops()));
        overrides.push_back(overrideWithValue(workspaceClockProvider, std::shared_ptr<Clock>(clock)));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    void TearDown() override {
        // A test that stops early can leave calls unanswered. They are completed while the window
        // still exists, then the window goes, then background work is drained, so nothing is left
        // running into the next test.
        if (fake.pending) fake.answer(std::nullopt);
        if (fake.pendingSelect) fake.pendingSelect->finish();
        // The screens were given a reference to the container, so they are destroyed here, before
        // the container member goes away.
        host.reset();
        test::drainBackgroundWork();
    }

    using Host = test::NavigatorHost;

    // Shows the page in a host window of the parameter's size, above a "home" label, so the
    // navigator's depth is 2 afterwards. An ASSERT in here leaves only this function; the calling
    // test carries on.
    void open(QWidget* page) {
        host = std::make_unique<Host>(GetParam(), page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host->window));
        QTest::qWait(20);
    }
    // Uses the test's parameter, not the window's current size, so the answer stays the same after
    // a test resizes the window. The limit of 1024 has to agree with the one the screens use.
    bool desktop() const { return GetParam().width() >= 1024; }
    QWidget* top() const { return host->navigator->topPage(); }
    // Waits for a page of that name on top (pushed pages fade in).
    bool waitForTop(const char* name) {
        const bool found = test::waitUntil([&] { return top() && top()->objectName() == QLatin1String(name); }, 5s);
        QTest::qWait(20); // laid out before it is clicked
        return found;
    }
    // Replaces only the sidebar, with a plain label of fixed width whose object name lets a test
    // see whether the screen put it in place.
    WorkspaceScreenFactories factories() {
        WorkspaceScreenFactories f;
        f.sidebar = [](ProviderContainer&) -> QWidget* {
            auto* s = new QLabel(QStringLiteral("sidebar"));
            s->setObjectName(QStringLiteral("sidebar"));
            s->setFixedWidth(280);
            return s;
        };
        return f;
    }
    // Sends real key events, so the field's own limits and signals take part, which setText()
    // would partly bypass. Text goes in at the caret and adds to what is there.
    void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // Declared before the container, so it is destroyed after it; the operations held by the
    // container point back to this object.
    FakeOps fake;
    std::shared_ptr<ShownNotifier> notifier;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Host> host;
};

// One size on either side of 1024. GoogleTest needs a distinct suffix for each parameter, so a
// second size below 1024 would also require a change to this naming function.
INSTANTIATE_TEST_SUITE_P(Widths, WorkspaceScreensTest, ::testing::Values(QSize(390, 844), QSize(1280, 800)),
                         [](const auto& info) { return info.param.width() < 1024 ? "narrow" : "wide"; });

// ---- creation ----

TEST_P(WorkspaceScreensTest, CreateChecksTheNameAndSendsTrimmedTexts) {
    auto* screen = new CreateWorkspaceScreen(*container, factories());
    open(screen);
    // The narrow layout may either hide the sidebar or not create it at all; both count as absent.
    EXPECT_EQ(find(screen, QStringLiteral("sidebar")) != nullptr && find(screen, QStringLiteral("sidebar"))->isVisible(),
              desktop());
    EXPECT_EQ(find(screen, QStringLiteral("backButton"))->isVisible(), !desktop());
    auto* name = find<QLineEdit>(screen, QStringLiteral("nameField"));
    auto* description = find<QPlainTextEdit>(screen, QStringLiteral("descriptionField"));
    auto* create = find<QPushButton>(screen, QStringLiteral("createButton"));
    auto* error = find<QLabel>(screen, QStringLiteral("nameError"));
    EXPECT_FALSE(error->isVisible()) << "no check while nothing was pressed";

    typeInto(name, QStringLiteral("   "));
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), translate("ui.create_workspace_screen.le_nom_est_requis"));
    EXPECT_TRUE(fake.creates.empty()) << "a blank name sends nothing";

    // Clears the three blanks typed before, as typing would otherwise add to them.
    name->clear();
    typeInto(name, QStringLiteral("  Cabinet Brelvoy  "));
    typeInto(description, QStringLiteral("   "));
    EXPECT_TRUE(error->isVisible()) << "the error stays until the next press";
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_FALSE(error->isVisible());
    ASSERT_EQ(fake.creates.size(), 1u);
    EXPECT_EQ(fake.creates[0].name, "Cabinet Brelvoy");
    EXPECT_EQ(fake.creates[0].description, std::nullopt) << "a blank description is no description";
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(create->isEnabled());
    // Both guards are covered here: the button is disabled and the first call is still unanswered.
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_EQ(fake.creates.size(), 1u) << "a second press while creating does nothing";

    // Failure: the state's message in a red snack bar; the form keeps its texts.
    WorkspaceState failed;
    failed.errorMessage = "Aucun utilisateur n'est connecté.";
    // The state has to be set before the answer, because a null result carries no reason and the
    // screen takes the message from the notifier.
    notifier->show(failed);
    fake.answer(std::nullopt);
    // The result reaches the screen through the event loop, so the test waits for the busy flag to
    // drop before it looks at anything else.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isBusy(); }, 5s));
    EXPECT_EQ(snackText(), QStringLiteral("Aucun utilisateur n'est connecté."));
    EXPECT_TRUE(create->isEnabled());
    // Trimming applies to the text sent, not to the field, so the blanks the user typed are still
    // there.
    EXPECT_EQ(name->text(), QStringLiteral("  Cabinet Brelvoy  "));

    // Without a message: the screen's own text.
    notifier->show(WorkspaceState{});
    // The field still holds three blanks, so its content becomes four blanks, "Dossier Tosquel"
    // and a final blank; the operation receives the text without them.
    typeInto(description, QStringLiteral(" Dossier Tosquel "));
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_EQ(fake.creates.size(), 2u);
    EXPECT_EQ(fake.creates[1].description, std::optional<std::string>("Dossier Tosquel"));
    fake.answer(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isBusy(); }, 5s));
    EXPECT_EQ(snackText(), translate("ui.create_workspace_screen.erreur_lors_de_la_creation"));
}

TEST_P(WorkspaceScreensTest, CreateShowsTheCodeOnceAndNeverLogsIt) {
    auto* screen = new CreateWorkspaceScreen(*container, factories());
    open(screen);
    typeInto(find(screen, QStringLiteral("nameField")), QStringLiteral("Cabinet Brelvoy"));
    QTest::mouseClick(find(screen, QStringLiteral("createButton")), Qt::LeftButton);
    const std::string code = "K7QM-4TZP-9XHA-2WCE";
    // Capturing starts just before the answer, so what is checked is the output produced while the
    // code arrives and is shown. The short wait after hasCode() also catches messages written
    // during the first paint.
    testing::internal::CaptureStderr();
    fake.answer(code);
    ASSERT_TRUE(test::waitUntil([&] { return screen->hasCode(); }, 5s));
    QTest::qWait(20);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console.find(code), std::string::npos) << console;

    auto* shown = find<QLabel>(screen, QStringLiteral("inviteCode"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), code);
    // Plain text keeps the label from guessing at markup and altering what the user has to copy by
    // hand.
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(find(screen, QStringLiteral("successView"))->findChildren<QPushButton*>().size(), 1)
        << "no copy action: the close button only";
    if (!desktop()) {
        EXPECT_EQ(find<QLabel>(screen, QStringLiteral("screenTitle"))->text(),
                  translate("ui.create_workspace_screen.workspace_cree"));
    }
    // 14/03/2026 10:00 UTC + 7 days, as plain numbers.
    const QDate day = screen->chosenExpiry().toLocalTime().date();
    // The date is taken from the screen in local time, as it depends on the machine's zone:
    // 21/3/2026 in UTC, but already 22/3/2026 at UTC+14. Numbers are not padded, so March is "3".
    EXPECT_EQ(find<QLabel>(screen, QStringLiteral("expiryText"))->text(),
              translate("ui.create_workspace_screen.expire_le", {{QStringLiteral("day"), QString::number(day.day())},
                                                                 {QStringLiteral("month"), QString::number(day.month())},
                                                                 {QStringLiteral("year"), QString::number(day.year())}}));
    QTest::mouseClick(find(screen, QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_TRUE(waitForTop("")) << "closing returns to the page below";
    EXPECT_EQ(qobject_cast<QLabel*>(top())->text(), QStringLiteral("home"));
}

TEST_P(WorkspaceScreensTest, ExpiryChipsFollowTheClock) {
    auto* screen = new CreateWorkspaceScreen(*container, factories());
    open(screen);
    auto chip = [&](int i) { return find<QPushButton>(screen, QStringLiteral("expiryChip%1").arg(i)); };
    // Collects every selected chip instead of stopping at the first, so two chips lit together
    // would fail the comparison as well.
    auto selected = [&] {
        std::vector<int> on;
        for (int i = 0; i < 4; ++i) {
            if (chip(i)->property("selected").toBool()) on.push_back(i);
        }
        return on;
    };
    const QDateTime opened = toDateTime(clock->now());
    EXPECT_EQ(selected(), std::vector<int>{1}) << "7 days on a fresh screen";
    // 604800 seconds are 7 days. The manual clock has not moved since the screen was built, so the
    // equality is exact.
    EXPECT_EQ(screen->chosenExpiry(), opened.addSecs(604800));
    // U+2068 and U+2069 are invisible Unicode direction isolates around inserted values; they are
    // removed so that the literal can match.
    EXPECT_EQ(chip(0)->text().remove(QChar(0x2068)).remove(QChar(0x2069)), QStringLiteral("24 heures"));

    // The chosen instant stays put while now moves: after 59 s it is 7 days less 59 s ahead, still
    // within the tolerance, and after 2 s more the gap is 61 s. The typed letter makes the screen
    // refresh its chips after the clock has moved.
    clock->advance(59s);
    typeInto(find(screen, QStringLiteral("nameField")), QStringLiteral("a"));
    EXPECT_EQ(selected(), std::vector<int>{1});
    clock->advance(2s);
    typeInto(find(screen, QStringLiteral("nameField")), QStringLiteral("b"));
    EXPECT_TRUE(selected().empty()) << "61 s later no chip matches";
    EXPECT_EQ(screen->chosenExpiry(), opened.addSecs(604800)) << "the chosen instant is unchanged";

    // Chip 3 stands for 36500 days, or 3,153,600,000 s, counted from the tap and not from the
    // opening 61 s earlier. The LL suffix matches a value that does not fit in 32 bits.
    QTest::mouseClick(chip(3), Qt::LeftButton);
    const QDateTime tapped = toDateTime(clock->now());
    EXPECT_EQ(selected(), std::vector<int>{3});
    EXPECT_EQ(screen->chosenExpiry(), tapped.addSecs(3153600000LL));

    // The instant sent is the one fixed at the tap, not the moment of creation.
    clock->advance(10min);
    QTest::mouseClick(find(screen, QStringLiteral("createButton")), Qt::LeftButton);
    ASSERT_EQ(fake.creates.size(), 1u);
    EXPECT_EQ(fake.creates[0].expiry, tapped.addSecs(3153600000LL));
    fake.answer("ABCD-EFGH-IJKL-MNOP");
    ASSERT_TRUE(test::waitUntil([&] { return screen->hasCode(); }, 5s));
    // 36500 days from 14 March 2026 end on 18 February 2126, since the leap days are not counted
    // in. That is far enough from New Year for the time zone not to change the year.
    EXPECT_TRUE(find<QLabel>(screen, QStringLiteral("expiryText"))
                    ->text()
                    .endsWith(QString::number(tapped.addSecs(3153600000LL).date().year())))
        << "the date about a century ahead";
}

// ---- joining ----

TEST_P(WorkspaceScreensTest, JoinFieldsAdvanceAndKeepWhatTheyAreGiven) {
    auto* screen = new JoinWorkspaceScreen(*container, factories());
    open(screen);
    EXPECT_EQ(find(screen, QStringLiteral("backButton"))->isVisible(), !desktop());
    auto field = [&](int i) { return find<QLineEdit>(screen, QStringLiteral("codeField%1").arg(i)); };
    auto* join = find<QPushButton>(screen, QStringLiteral("joinButton"));
    EXPECT_FALSE(join->isEnabled());

    // A whole code pasted into the first field: its first group only, focus moves on.
    QApplication::clipboard()->setText(QStringLiteral("k7qm-4TZP-9XHA-2WCE"));
    // Pastes through the keyboard shortcut, so the field's own paste handling is exercised. Of the
    // 19 characters, the first four stay and the others are dropped, not spread over the next
    // fields.
    field(0)->setFocus();
    QTest::keyClick(field(0), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field(0)->text(), QStringLiteral("k7qm")) << "lower case is kept as typed";
    EXPECT_TRUE(field(1)->hasFocus());
    EXPECT_TRUE(field(1)->text().isEmpty());
    EXPECT_FALSE(join->isEnabled());

    // A full field takes nothing more; deleting keeps the focus where it is.
    QTest::keyClicks(field(1), QStringLiteral("4tzpX"));
    // keyClicks sends to the widget it is given, whatever has the focus, so the X still reaches
    // this field after the fourth letter has moved the focus on. It must be refused there.
    EXPECT_EQ(field(1)->text(), QStringLiteral("4tzp"));
    EXPECT_TRUE(field(2)->hasFocus());
    field(1)->setFocus();
    // Puts the caret at the end without selecting, so that Backspace removes the last letter only.
    field(1)->end(false);
    QTest::keyClick(field(1), Qt::Key_Backspace);
    EXPECT_EQ(field(1)->text(), QStringLiteral("4tz"));
    EXPECT_TRUE(field(1)->hasFocus());
    // Filling the field again moves the focus again; the move depends on reaching four characters,
    // not on the first time this happens.
    QTest::keyClicks(field(1), QStringLiteral("p"));
    EXPECT_TRUE(field(2)->hasFocus());
    QTest::keyClicks(field(2), QStringLiteral("9XHA"));
    QTest::keyClicks(field(3), QStringLiteral("2wce"));
    EXPECT_TRUE(field(3)->hasFocus()) << "no move from the last field";
    EXPECT_TRUE(join->isEnabled());

    QTest::mouseClick(join, Qt::LeftButton);
    ASSERT_EQ(fake.joins.size(), 1u);
    // Upper case is applied when the code is sent; the fields keep "k7qm" and "2wce" as typed.
    EXPECT_EQ(fake.joins[0], "K7QM-4TZP-9XHA-2WCE");
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(join->isEnabled());

    // A refused code: the state's message, then the screen's own when there is none.
    WorkspaceState failed;
    failed.errorMessage = "Ce code d'invitation a expiré.";
    notifier->show(failed);
    fake.answer(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isBusy(); }, 5s));
    auto* panel = find(screen, QStringLiteral("errorPanel"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("panelText"))->text(), QStringLiteral("Ce code d'invitation a expiré."));
    EXPECT_EQ(field(2)->text(), QStringLiteral("9XHA")) << "the fields stay for a correction";

    // Removes the message of the first attempt, which the screen would otherwise find again in the
    // state.
    notifier->show(WorkspaceState{});
    QTest::mouseClick(join, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible()) << "a new attempt clears the panel";
    fake.answer(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isBusy(); }, 5s));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("panelText"))->text(),
              translate("ui.join_workspace_screen.code_invalide_ou_expire"));

    // An incomplete field disables the button again.
    field(3)->setFocus();
    // The caret is still behind the last typed letter, so this leaves "2wc", three characters, and
    // the code is incomplete.
    QTest::keyClick(field(3), Qt::Key_Backspace);
    EXPECT_FALSE(join->isEnabled());
}

TEST_P(WorkspaceScreensTest, JoiningOpensTheVaultInPlaceOfTheJoinScreen) {
    auto* hub = new WorkspaceHubScreen(*container, factories());
    open(hub);
    // Home and hub. The join screen makes it 3, and replacing it with the vault must keep it at 3.
    ASSERT_EQ(host->navigator->depth(), 2);
    host->navigator->push(createDesktopRoute(new JoinWorkspaceScreen(*container, factories())));
    ASSERT_TRUE(waitForTop("JoinWorkspaceScreen"));
    QWidget* screen = top();
    const char* groups[] = {"abcd", "efgh", "ijkl", "mnop"};
    for (int i = 0; i < 4; ++i) {
        typeInto(find(screen, QStringLiteral("codeField%1").arg(i)), QString::fromLatin1(groups[i]));
    }
    // Set before the press, because the selection follows from the join's answer and would
    // otherwise complete at once, leaving no waiting phase to observe.
    fake.holdSelect = true;
    auto* join = find<QPushButton>(screen, QStringLiteral("joinButton"));
    ASSERT_TRUE(join->isEnabled());
    QTest::mouseClick(join, Qt::LeftButton);
    ASSERT_EQ(fake.joins.size(), 1u);
    fake.answer(std::string("ws-joined"));
    ASSERT_TRUE(test::waitUntil([&] { return !fake.selects.empty(); }, 5s));
    EXPECT_EQ(fake.selects[0], "ws-joined");
    // Gives a vault that opened too early the time to appear, so the next check means something.
    QTest::qWait(50);
    EXPECT_EQ(top(), screen) << "the vault waits for the opening";
    fake.pendingSelect->finish();
    ASSERT_TRUE(waitForTop("WorkspaceVaultScreen"));
    EXPECT_EQ(top()->property("workspaceId").toString(), QStringLiteral("ws-joined"));
    EXPECT_EQ(host->navigator->depth(), 3) << "the join screen's page was replaced";
    ASSERT_TRUE(host->navigator->pop());
    EXPECT_TRUE(waitForTop("WorkspaceHubScreen")) << "back from the vault returns to the hub";
}

// ---- hub ----

TEST_P(WorkspaceScreensTest, HubShowsTheEmptyViewThenTheCards) {
    auto* hub = new WorkspaceHubScreen(*container, factories());
    open(hub);
    // Looked up again at each use, because crossing the width limit puts another layout in place.
    // Pointers taken from the old one, such as stack, are not used after the resize.
    auto layout = [&]() -> QWidget* { return hub->adaptive()->currentChild(); };
    ASSERT_NE(layout(), nullptr);
    EXPECT_EQ(layout()->objectName(), desktop() ? QStringLiteral("WorkspaceHubDesktopLayout")
                                                : QStringLiteral("WorkspaceHubMobileLayout"));
    auto* stack = layout()->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("hubEmpty"));
    if (!desktop()) {
        EXPECT_FALSE(find(layout(), QStringLiteral("hubRefresh"))->isVisible()) << "no refresh when empty";
    }

    WorkspaceState s;
    // Three kinds of card: a name with markup characters, a workspace without a decrypted name,
    // and one with both name and description.
    s.workspaces = {workspace("ws-1", "Cabinet <b>Brelvoy</b>", "", 3, 12),
                    workspace("ws-2", std::nullopt, std::nullopt, 2, 0),
                    workspace("ws-3", "Étude", "Preuves du dossier", 1, 1)};
    notifier->show(s);
    // Checked without waiting, so the hub has to follow a state change synchronously.
    EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("hubList"));
    auto card = [&](int i) { return find(layout(), QStringLiteral("workspaceCard%1").arg(i)); };
    ASSERT_NE(card(2), nullptr);
    // Removes the same direction isolates as in the chip test before texts are compared.
    auto plain = [](QString t) { return t.remove(QChar(0x2068)).remove(QChar(0x2069)); };
    auto nameOf = [&](int i) { return plain(card(i)->findChild<ElidedLabel*>(QStringLiteral("cardName"))->text()); };
    EXPECT_EQ(nameOf(0), QStringLiteral("Cabinet <b>Brelvoy</b>")) << "shown as plain text";
    EXPECT_EQ(nameOf(1), translate("ui.workspace_model.workspace_chiffre"));
    auto badge = [&](int i, const char* which) {
        return plain(find(card(i), QString::fromLatin1(which))->findChild<QLabel*>(QStringLiteral("badgeText"))->text());
    };
    if (desktop()) {
        EXPECT_EQ(badge(0, "membersBadge"), QStringLiteral("3 membre(s)"));
        EXPECT_EQ(badge(0, "proofsBadge"), QStringLiteral("12 preuve(s)"));
        EXPECT_EQ(card(0)->findChild<ElidedLabel*>(QStringLiteral("cardDescription")), nullptr)
            << "an empty description shows no line";
        EXPECT_EQ(plain(card(2)->findChild<ElidedLabel*>(QStringLiteral("cardDescription"))->text()),
                  QStringLiteral("Preuves du dossier"));
    } else {
        EXPECT_EQ(badge(0, "membersBadge"),
                  translate("ui.workspace_hub_screen.membre_s", {{QStringLiteral("memberCount"), QStringLiteral("3")}}));
        EXPECT_EQ(badge(0, "proofsBadge"),
                  translate("ui.workspace_hub_screen.preuve_s", {{QStringLiteral("bundleCount"), QStringLiteral("12")}}));
        EXPECT_TRUE(find(layout(), QStringLiteral("hubRefresh"))->isVisible());
    }

    // Crossing 1024 switches the layout and keeps the list.
    host->window.resize(desktop() ? QSize(390, 844) : QSize(1280, 800));
    // desktop() still describes the starting size, so the layout expected here is the opposite
    // one.
    ASSERT_TRUE(test::waitUntil([&] { return layout() && layout()->objectName() == (desktop() ? QStringLiteral("WorkspaceHubMobileLayout") : QStringLiteral("WorkspaceHubDesktopLayout")); }, 5s));
    EXPECT_NE(find(layout(), QStringLiteral("workspaceCard2")), nullptr);
}

TEST_P(WorkspaceScreensTest, HubCardOpensTheVault) {
    WorkspaceState s;
    s.workspaces = {workspace("ws-1", "Cabinet Brelvoy", "", 3, 12)};
    // The list is in the state before the hub is built, so the card must exist without any later
    // change of state.
    notifier->show(s);
    auto* hub = new WorkspaceHubScreen(*container, factories());
    open(hub);
    fake.holdSelect = true;
    QWidget* card = find(hub, QStringLiteral("workspaceCard0"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
    ASSERT_EQ(fake.selects, std::vector<std::string>{"ws-1"});
    if (desktop()) {
        // The selection is still unanswered at this point; TearDown finishes it.
        EXPECT_TRUE(waitForTop("WorkspaceVaultScreen")) << "the wide card opens the vault at once";
    } else {
        QTest::qWait(50);
        EXPECT_EQ(top(), hub) << "the narrow card waits for the opening";
        // The first selection is still held, so this click must not record another one.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 20));
        EXPECT_EQ(fake.selects.size(), 1u) << "one opening at a time";
        fake.pendingSelect->finish();
        EXPECT_TRUE(waitForTop("WorkspaceVaultScreen"));
    }
    EXPECT_EQ(top()->property("workspaceId").toString(), QStringLiteral("ws-1"));
}

TEST_P(WorkspaceScreensTest, HubOpensCreateAndJoin) {
    auto* hub = new WorkspaceHubScreen(*container, factories());
    open(hub);
    if (desktop()) {
        QTest::mouseClick(find(hub, QStringLiteral("headerCreate")), Qt::LeftButton);
    } else {
        QTest::mouseClick(find(hub, QStringLiteral("hubAdd")), Qt::LeftButton);
        // This line is reached only if the menu is shown without blocking; a menu run with exec()
        // would keep the click from returning. It also has to be a descendant of the hub to be
        // found.
        auto* menu = hub->findChild<QMenu*>(QStringLiteral("hubAddMenu"));
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction*>(QStringLiteral("create"))->trigger();
        // Triggering an action from code does not close its menu, and an open popup would take the
        // mouse events of the steps that follow.
        menu->close();
    }
    ASSERT_TRUE(waitForTop("CreateWorkspaceScreen"));
    if (desktop()) {
        EXPECT_FALSE(find(top(), QStringLiteral("backButton"))->isVisible()) << "no back arrow beside the sidebar";
        // The wide layout offers no back arrow here, so the page is closed through the navigator.
        host->navigator->close(top());
    } else {
        QTest::mouseClick(find(top(), QStringLiteral("backButton")), Qt::LeftButton);
    }
    ASSERT_TRUE(waitForTop("WorkspaceHubScreen"));
    QTest::mouseClick(find(hub, QStringLiteral("emptyJoin")), Qt::LeftButton);
    EXPECT_TRUE(waitForTop("JoinWorkspaceScreen"));
}

TEST_P(WorkspaceScreensTest, ClosingTheScreensWhileTheyWaitTouchesNothing) {
    // A starting value to compare with at the end, as earlier tests in the same process may have
    // changed the counter.
    const int late = tw::async::lateDeliveries();
    {
        auto* screen = new CreateWorkspaceScreen(*container, factories());
        open(screen);
        typeInto(find(screen, QStringLiteral("nameField")), QStringLiteral("Cabinet"));
        QTest::mouseClick(find(screen, QStringLiteral("createButton")), Qt::LeftButton);
        // Turns null once the screen is really destroyed. Waiting for that before answering is the
        // point of the test: the result must arrive when there is no screen left to receive it.
        QPointer<QWidget> guard(screen);
        ASSERT_TRUE(host->navigator->close(screen));
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        fake.answer("ABCD-EFGH-IJKL-MNOP"); // the code of a closed screen stays unseen
        QTest::qWait(20);
    }
    {
        auto* screen = new JoinWorkspaceScreen(*container, factories());
        // Pushed onto the existing host, since open() would replace the host along with its
        // navigator.
        host->navigator->push(createDesktopRoute(screen));
        ASSERT_TRUE(waitForTop("JoinWorkspaceScreen"));
        for (int i = 0; i < 4; ++i) typeInto(find(screen, QStringLiteral("codeField%1").arg(i)), QStringLiteral("ABCD"));
        QTest::mouseClick(find(screen, QStringLiteral("joinButton")), Qt::LeftButton);
        QPointer<QWidget> guard(screen);
        ASSERT_TRUE(host->navigator->close(screen));
        ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        fake.answer(std::string("ws-1"));
        QTest::qWait(20);
        EXPECT_TRUE(fake.selects.empty()) << "nothing opens for a screen that is gone";
    }
    EXPECT_EQ(tw::async::lateDeliveries(), late);
    EXPECT_EQ(qobject_cast<QLabel*>(top())->text(), QStringLiteral("home"));
}

TEST(WorkspaceHubRefresh, RefreshStartsTheListOverAndTheHubFollows) {
    Translator::instance().load(QStringLiteral("fr"));
    int builds = 0;
    std::vector<ProviderOverride> overrides;
    // Overridden with a factory, not a value, so that a refresh runs it again. Build n returns n
    // workspaces: ws-0 at first, then ws-0 and ws-1, which makes the second build visible as an
    // extra card.
    overrides.push_back(overrideWith(workspaceProvider, [&builds](Ref&) {
        ++builds;
        WorkspaceState s;
        for (int i = 0; i < builds; ++i) {
            s.workspaces.push_back(workspace(("ws-" + std::to_string(i)).c_str(), "Équipe", std::nullopt, 1, 0));
        }
        return std::shared_ptr<WorkspaceNotifier>(std::make_shared<ShownNotifier>(s));
    }));
    ProviderContainer container(std::move(overrides));
    // Declared after the container, so the window and the hub inside it are destroyed first, while
    // the container they refer to still exists.
    QWidget window;
    auto* navigator = new Navigator(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator);
    auto* hub = new WorkspaceHubScreen(container);
    // The hub is the only route here, unlike in the fixture, where a home page lies below it.
    navigator->push(createDesktopRoute(hub));
    // A narrow size, because the refresh and back controls used below belong to the narrow layout.
    window.resize(390, 844);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    ASSERT_NE(hub->findChild<QWidget*>(QStringLiteral("workspaceCard0")), nullptr);
    EXPECT_EQ(hub->findChild<QWidget*>(QStringLiteral("workspaceCard1")), nullptr);
    QTest::mouseClick(hub->findChild<QToolButton*>(QStringLiteral("hubRefresh")), Qt::LeftButton);
    // Checked right after the click: the refresh rebuilds the notifier synchronously, and exactly
    // once.
    EXPECT_EQ(builds, 2);
    ASSERT_TRUE(test::waitUntil([&] { return hub->findChild<QWidget*>(QStringLiteral("workspaceCard1")) != nullptr; }, 5s))
        << "the hub follows the rebuilt notifier";

    // With nothing below it, the narrow back control leaves the hub where
    // it is: the bottom route is the gate's, never removed.
    QTest::mouseClick(hub->findChild<QToolButton*>(QStringLiteral("hubBack")), Qt::LeftButton);
    // Leaves time for a wrongly started removal to take effect before the top page is checked.
    QTest::qWait(20);
    EXPECT_EQ(navigator->topPage(), hub);
}

} // namespace
} // namespace tw
