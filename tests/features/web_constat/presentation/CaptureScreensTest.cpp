/*
 * Drives the capture wizard, the list and the detail screen with simulated mouse and key input,
 * and checks what the widgets show. The fixture builds a provider container in which a fake
 * engine, a counted list reader and fake web views replace the real ones. A test opens a page in a
 * navigator host, finds widgets by object name, and ends the fake's pending audits, stores and
 * sealings by hand. Results come back through the event loop, so a test waits for the visible
 * effect before its next step. The screen and the wizard() helper share one notifier, so a test
 * can act through either.
 */
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"
#include "features/web_constat/screens/CaptureWebView.h"
#include "features/web_constat/screens/ConstatWidgets.h"
#include "features/web_constat/screens/WebConstatDesktopLayout.h"
#include "features/web_constat/screens/WebConstatDetailScreen.h"
#include "features/web_constat/screens/WebConstatHubDesktopLayout.h"
#include "features/web_constat/screens/WebConstatScreen.h"
#include "support/NavigatorHost.h"
#include "support/TestSupport.h"
#include "features/web_constat/presentation/CaptureUiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::FakeCaptureEngine;
using Phase = WebConstatPhase;

// Searches all descendants, hidden ones included, so finding a widget doesn't prove that it shows;
// visibility is checked separately. Gives null when no child has both the name and the type T.
template <typename T = QWidget>
T* find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Gives an empty string both without a bar and with a bar that has no label, so comparing it with
// a message fails instead of crashing.
QString snackText() {
    QWidget* bar = currentSnackBar();
    if (!bar) return {};
    auto* label = bar->findChild<QLabel*>();
    return label ? label->text() : QString();
}

// The list reader holds its counter and records through shared pointers, so a read still running
// keeps them alive. The wizard and web view factories capture the fixture itself and need it to
// outlive the container.
class CaptureScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets and expectations both go through translate(), so the language is loaded before
        // either is used.
        Translator::instance().load(QStringLiteral("fr"));
        hubReads = std::make_shared<int>(0);
        auto reads = hubReads;
        auto records = listed;
        std::vector<ProviderOverride> overrides;
        overrides.push_back(overrideWith(webConstatProvider, [this](Ref& ref) {
            // Sealing pauses between its shown steps. 20 ms replaces the default of 500 ms so the
            // tests needn't sit through them.
            auto n = std::make_shared<WebConstatNotifier>(fake.engine(),
                                                          WebConstatNotifier::Options{std::chrono::milliseconds(20)});
            wireWebConstatNotifier(ref, n);
            return n;
        }));
        overrides.push_back(overrideWith(webConstatHubProvider, [reads, records](Ref&) {
            return std::make_shared<WebConstatHubNotifier>([reads, records] {
                // Counted at the start of the read, so the counter can rise before the list has
                // reached a screen.
                ++*reads;
                return *records;
            });
        }));
        overrides.push_back(overrideWithValue(captureWebViewFactoryProvider, CaptureWebViewFactory([this](QWidget* parent) {
            auto* view = new FakeCaptureWebView(parent);
            // The parent may delete the view with the page. The QPointer then turns null, so a
            // test can't reach a dead view.
            views.push_back(view);
            return static_cast<CaptureWebView*>(view);
        })));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    // The window goes first, while the container its pages use still exists. Background work is
    // then drained before the members it may touch are destroyed.
    void TearDown() override {
        host.reset();
        test::drainBackgroundWork();
    }

    using Host = test::NavigatorHost;

    // The width picks the layout: the tests use 390 for the notice and 1280 for the desktop
    // layout. The page must be built from the current container.
    void open(QSize size, QWidget* page) {
        host = std::make_unique<Host>(size, page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host->window));
        // Runs the event loop a little longer, so that events posted while the window was being
        // shown are handled before the test looks at it.
        QTest::qWait(20);
    }
    // Selecting everything first makes the keys replace the old text. Without it, a second
    // password typed in a test would be appended to the first.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Looked up again at each call, so after a push or a pop it gives another page. Needs open()
    // to have run.
    QWidget* screen() const { return host->navigator->topPage(); }
    // Works without any open screen too, which lets a test bring the wizard to a given phase
    // before showing it.
    WebConstatNotifier& wizard() { return *container->read(webConstatProvider); }

    // Members are destroyed in reverse order, so the container and its notifier go before the fake
    // whose engine they use.
    FakeCaptureEngine fake;
    std::shared_ptr<int> hubReads;
    // Created here because SetUp copies the pointer into the reader. Tests change the vector
    // behind it, and the next read returns the new content.
    std::shared_ptr<std::vector<WebConstatModel>> listed = std::make_shared<std::vector<WebConstatModel>>();
    std::vector<QPointer<FakeCaptureWebView>> views;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Host> host;
};

// At 390 wide the desktop layout isn't even created, for the wizard or for the list.
TEST_F(CaptureScreensTest, NarrowWindowShowsTheNotice) {
    open({390, 844}, new WebConstatScreen(*container));
    ASSERT_NE(find(screen(), "WebConstatMobileLayout"), nullptr);
    EXPECT_EQ(find(screen(), "WebConstatDesktopLayout"), nullptr);
    EXPECT_EQ(find<QLabel>(screen(), "noticeText")->text(), translate("web_constat.desktop_only"));
    QTest::mouseClick(find(screen(), "noticeBack"), Qt::LeftButton);
    // The push ends only when the page is popped, so the result is read after this wait.
    ASSERT_TRUE(test::waitUntil([&] { return host->pushed.isFinished(); }));
    EXPECT_FALSE(host->pushed.result().isValid()) << "the notice's back arrow gives no result";

    // Closes the first window before the next is made. The assignment in open() builds the new
    // host before it drops the old one, so without this both would exist for a moment.
    host.reset();
    open({390, 844}, new WebConstatHubScreen(*container));
    EXPECT_NE(find(screen(), "WebConstatMobileLayout"), nullptr);
    EXPECT_EQ(find(screen(), "WebConstatHubDesktopLayout"), nullptr);
}

// One run from audit to success dialog. Each stage builds on the state left by the one before, so
// the order of the blocks matters.
TEST_F(CaptureScreensTest, WideWizardRunsAuditCaptureAndSealing) {
    open({1280, 800}, new WebConstatScreen(*container));
    QWidget* s = screen();
    ASSERT_NE(find(s, "WebConstatDesktopLayout"), nullptr);
    auto* main = find<QStackedWidget>(s, "constatMain");
    EXPECT_EQ(main->currentWidget()->objectName(), QStringLiteral("auditView"));
    // The summary exists from the start and is only hidden; the same widget is checked again once
    // the audit has ended.
    EXPECT_FALSE(find(s, "auditSummary")->isVisible());
    EXPECT_TRUE(find(s, "stepCircle1")->property("stepActive").toBool());

    QTest::mouseClick(find(s, "auditStartButton"), Qt::LeftButton);
    // Read with no wait in between: the click itself must move the wizard to auditing. The fake
    // then holds the audit until finishAudit().
    EXPECT_EQ(wizard().state().phase, Phase::auditing);
    EXPECT_TRUE(find(s, "auditInProgress")->isVisible());
    EXPECT_FALSE(find(s, "auditStartButton")->isVisible());
    fake.finishAudit();
    ASSERT_TRUE(test::waitUntil([&] { return main->currentWidget()->objectName() == QLatin1String("browserView"); }));
    EXPECT_TRUE(find(s, "stepCircle1")->property("stepDone").toBool());
    EXPECT_TRUE(find(s, "stepCircle2")->property("stepActive").toBool());
    EXPECT_TRUE(find(s, "auditSummary")->isVisible());
    EXPECT_EQ(find<QLabel>(s, "auditIp")->text(), QStringLiteral("IP: 203.0.113.7"));
    EXPECT_EQ(find<QLabel>(s, "auditNtp")->text(), QStringLiteral("NTP: +12ms"));
    EXPECT_FALSE(find(s, "capturesCounter")->isVisible());
    EXPECT_FALSE(find<QPushButton>(s, "finalizeButton")->isEnabled());
    EXPECT_FALSE(find(s, "captureStrip")->isVisible());

    // Blank address: nothing; a bare host gets "https://".
    auto* address = find<QLineEdit>(s, "addressField");
    type(address, QStringLiteral("   "));
    QTest::keyClick(address, Qt::Key_Return);
    // Exactly one web view has been made by now, and the blank address has loaded nothing into it.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0]->shownUrl().isEmpty());
    type(address, QStringLiteral("example.test/page"));
    QTest::keyClick(address, Qt::Key_Return);
    // The completed address is written back into the field as well as loaded, so both places are
    // checked.
    EXPECT_EQ(address->text(), QStringLiteral("https://example.test/page"));
    EXPECT_EQ(views[0]->shownUrl(), QUrl(QStringLiteral("https://example.test/page")));

    QTest::mouseClick(find(s, "captureButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return wizard().state().captures.size() == 1; }));
    // The new capture and the button's return are waited for separately, because the list may grow
    // before the button is enabled again.
    ASSERT_TRUE(test::waitUntil([&] { return find<QPushButton>(s, "captureButton")->isEnabled(); }));
    EXPECT_EQ(wizard().state().captures[0].url, "https://example.test/page");
    // The store is tagged with the host alone, dots turned into underscores: example.test/page
    // gives example_test.
    EXPECT_EQ(fake.stores[0].tag, "example_test");
    EXPECT_TRUE(find(s, "captureStrip")->isVisible());
    EXPECT_NE(find(s, "stripEntry0"), nullptr);
    EXPECT_TRUE(find(s, "capturesCounter")->isVisible());
    EXPECT_TRUE(find<QPushButton>(s, "finalizeButton")->isEnabled());

    // No title: a message and no dialog.
    QTest::mouseClick(find(s, "finalizeButton"), Qt::LeftButton);
    // The message appears although a capture exists: the title is checked before any password is
    // asked for.
    EXPECT_EQ(snackText(), translate("web_constat.finalize.title_required"));
    auto* layout = find<WebConstatDesktopLayout>(s, "WebConstatDesktopLayout");
    EXPECT_EQ(layout->passwordDialog(), nullptr);

    type(find<QLineEdit>(s, "titleField"), QStringLiteral("  Offer page  "));
    QTest::mouseClick(find(s, "finalizeButton"), Qt::LeftButton);
    // Closing may delete the dialog, so a QPointer is held and the checks after closing accept
    // both a deleted and a hidden dialog.
    QPointer<WebConstatPasswordDialog> dialog = layout->passwordDialog();
    ASSERT_TRUE(dialog);
    auto* password = dialog->passwordField();
    auto* confirmation = dialog->confirmationField();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::mouseClick(find(dialog, "passwordEye"), Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    // Each field keeps its own echo mode: the eye has uncovered the password but not the
    // confirmation.
    EXPECT_EQ(confirmation->echoMode(), QLineEdit::Password);
    // Seven characters, one short of the minimum, and equal in both fields, so only the length can
    // be refused.
    type(password, QStringLiteral("seven77"));
    type(confirmation, QStringLiteral("seven77"));
    QTest::mouseClick(find(dialog, "passwordConfirm"), Qt::LeftButton);
    EXPECT_EQ(snackText(), translate("web_constat.finalize.password_too_short"));
    ASSERT_TRUE(dialog && dialog->isVisible());
    // Trimmed, this is eight888: long enough, but different from eight889 in its last character.
    // Correcting the confirmation alone is then enough, because the outer blanks don't count.
    type(password, QStringLiteral(" eight888 "));
    type(confirmation, QStringLiteral("eight889"));
    QTest::mouseClick(find(dialog, "passwordConfirm"), Qt::LeftButton);
    EXPECT_EQ(snackText(), translate("web_constat.finalize.password_mismatch"));
    type(confirmation, QStringLiteral("eight888"));
    QTest::mouseClick(find(dialog, "passwordConfirm"), Qt::LeftButton);
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    if (dialog) {
        EXPECT_TRUE(dialog->passwordField()->text().isEmpty()) << "fields cleared on close";
    }
    EXPECT_EQ(wizard().state().phase, Phase::finalizing);
    EXPECT_EQ(main->currentWidget()->objectName(), QStringLiteral("finalizingView"));
    EXPECT_EQ(layout->webView(), nullptr) << "the web view goes while sealing";

    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 1; }));
    // The engine gets the trimmed values: the password was typed with a blank on each side, the
    // title with two.
    EXPECT_EQ(fake.seals[0].password, "eight888");
    EXPECT_EQ(fake.seals[0].title, "Offer page");
    // The bar counts in thousandths: the anchor step's progress of 0.85 shows as 850.
    EXPECT_EQ(find<QProgressBar>(s, "finalizingProgress")->value(), 850);
    fake.finishSeal(0, FakeCaptureEngine::record(true, 1));
    ASSERT_TRUE(test::waitUntil([&] { return layout->successDialog() != nullptr; }));
    EXPECT_EQ(main->currentWidget()->objectName(), QStringLiteral("browserView"));
    EXPECT_TRUE(find(s, "stepCircle3")->property("stepDone").toBool());
    // This test never reads the list provider itself, so any read here would mean that saving had
    // started the list.
    EXPECT_EQ(*hubReads, 0) << "the list is read only once someone shows it";
    QTest::mouseClick(find(layout->successDialog(), "successDone"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return host->pushed.isFinished(); }));
    // Leaving through the success dialog gives true as the page's result, whereas the back arrow
    // gives an invalid one.
    EXPECT_EQ(host->pushed.result(), QVariant(true));
}

// The success dialog belongs to the change into the done phase. A screen opened when that phase is
// already reached must not show it again.
TEST_F(CaptureScreensTest, ReopenedInDoneShowsNoDialogAndKeepsCaptures) {
    auto& n = wizard();
    n.startAudit();
    fake.finishAudit();
    ASSERT_TRUE(test::waitUntil([&] { return n.state().phase == Phase::navigating; }));
    n.addCapture(QStringLiteral("<p/>"), QByteArray("png"), QStringLiteral("https://a.test/"));
    ASSERT_TRUE(test::waitUntil([&] { return n.state().captures.size() == 1; }));
    n.finalize(QStringLiteral("password1"), QStringLiteral("p"), QStringLiteral("T"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 1; }));
    // The record is a draft, without a transaction, which also ends in done.
    fake.finishSeal(0, FakeCaptureEngine::record(false, 1));
    ASSERT_TRUE(test::waitUntil([&] { return n.state().phase == Phase::done; }));

    open({1280, 800}, new WebConstatScreen(*container));
    auto* layout = find<WebConstatDesktopLayout>(screen(), "WebConstatDesktopLayout");
    // Leaves time for a dialog to appear, so that its absence means something.
    QTest::qWait(30);
    EXPECT_EQ(layout->successDialog(), nullptr);
    // Captures live in the notifier and so survive without a screen. The address field belongs to
    // the screen and starts empty.
    EXPECT_NE(find(screen(), "stripEntry0"), nullptr);
    EXPECT_TRUE(find<QPushButton>(screen(), "finalizeButton")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(screen(), "addressField")->text().isEmpty());
    for (int step : {1, 2, 3}) {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the lookup.
        EXPECT_TRUE(find(screen(), QStringLiteral("stepCircle%1").arg(step).toLatin1().constData())
                        ->property("stepDone")
                        .toBool());
    }
}

// The notifier belongs to the container, not to the screen, so the sealing goes on after the page
// is popped.
TEST_F(CaptureScreensTest, LeavingDuringSealingStillSavesAndRefreshesTheList) {
    auto hub = container->read(webConstatHubProvider);
    // Waits for the list's first read to end, so that the count taken next is a stable base.
    ASSERT_TRUE(test::waitUntil([&] { return !hub->isLoading(); }));
    const int readsBefore = *hubReads;
    open({1280, 800}, new WebConstatScreen(*container));
    auto& n = wizard();
    n.startAudit();
    fake.finishAudit();
    ASSERT_TRUE(test::waitUntil([&] { return n.state().phase == Phase::navigating; }));
    ASSERT_TRUE(test::waitUntil([&] { return !views.empty(); }));
    views.back()->load(QUrl(QStringLiteral("https://a.test/")));
    QTest::mouseClick(find(screen(), "captureButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return n.state().captures.size() == 1; }));
    // Nothing is awaited here: the back click has to come while the wizard is still in its sealing
    // phase.
    n.finalize(QStringLiteral("password1"), QStringLiteral("p"), QStringLiteral("T"));
    // Left while sealing.
    QTest::mouseClick(find(screen(), "constatBack"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return host->pushed.isFinished(); }));
    EXPECT_FALSE(host->pushed.result().isValid());
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 1; }));
    // Added before the sealing ends, because the save triggers the read that must find it.
    listed->push_back(FakeCaptureEngine::record(true, 1));
    fake.finishSeal(0, FakeCaptureEngine::record(true, 1));
    ASSERT_TRUE(test::waitUntil([&] { return n.state().phase == Phase::done; }));
    // Exactly one more read is expected, and its result must have reached the list's state too.
    ASSERT_TRUE(test::waitUntil([&] { return *hubReads == readsBefore + 1 && hub->state()->size() == 1; }));
}

TEST_F(CaptureScreensTest, ErrorViewAfterFailedAuditReturnsToStart) {
    open({1280, 800}, new WebConstatScreen(*container));
    QWidget* s = screen();
    QTest::mouseClick(find(s, "auditStartButton"), Qt::LeftButton);
    fake.failAudit(std::make_exception_ptr(std::runtime_error("offline")));
    auto* main = find<QStackedWidget>(s, "constatMain");
    ASSERT_TRUE(test::waitUntil([&] { return main->currentWidget()->objectName() == QLatin1String("errorView"); }));
    // The exception's own text, offline, is put in the message's placeholder e.
    EXPECT_EQ(find<QLabel>(s, "errorText")->text(),
              translate("ui.web_constat_provider.audit_echoue", {{QStringLiteral("e"), QStringLiteral("offline")}}));
    // In the error phase step 1 counts as done, even when the audit is what failed, and no step is
    // active.
    EXPECT_TRUE(find(s, "stepCircle1")->property("stepDone").toBool());
    EXPECT_FALSE(find(s, "stepCircle2")->property("stepActive").toBool());
    QTest::mouseClick(find(s, "retryButton"), Qt::LeftButton);
    // With no audit report to go back to, the button leads to the start instead of the browser.
    EXPECT_EQ(main->currentWidget()->objectName(), QStringLiteral("auditView"));
    EXPECT_TRUE(find(s, "auditStartButton")->isVisible());
}

TEST_F(CaptureScreensTest, FailedCaptureShowsItsMessage) {
    open({1280, 800}, new WebConstatScreen(*container));
    auto& n = wizard();
    n.startAudit();
    fake.finishAudit();
    ASSERT_TRUE(test::waitUntil([&] { return n.state().phase == Phase::navigating; }));
    // Keeps the store pending, so that the time between click and outcome can be looked at.
    fake.immediateStores = false;
    ASSERT_TRUE(test::waitUntil([&] { return !views.empty(); }));
    views.back()->load(QUrl(QStringLiteral("https://a.test/")));
    QTest::mouseClick(find(screen(), "captureButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return fake.stores.size() == 1; }));
    EXPECT_FALSE(find<QPushButton>(screen(), "captureButton")->isEnabled()) << "one capture at a time";
    // A click on the disabled button must do nothing; the count of stores after the failure is
    // still 1.
    QTest::mouseClick(find(screen(), "captureButton"), Qt::LeftButton);
    fake.failStore(0);
    // The failed store must also give the button back, or no further capture could be made.
    ASSERT_TRUE(test::waitUntil([&] { return find<QPushButton>(screen(), "captureButton")->isEnabled(); }));
    EXPECT_EQ(fake.stores.size(), 1u);
    EXPECT_EQ(snackText(), translate("ui.web_constat_desktop_layout.erreur_de_capture",
                                     {{QStringLiteral("e"), QStringLiteral("disk full")}}));
    EXPECT_TRUE(n.state().captures.empty());
}

TEST_F(CaptureScreensTest, ListShowsCardsOrEmptyStateAndRefreshesOnReturn) {
    QWidget* opened = nullptr;
    // Replaces the container from SetUp before any screen uses it. The wizard becomes a plain
    // label, so the list's own behaviour on return is tested alone.
    container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        overrideWith(webConstatHubProvider,
                     [reads = hubReads, records = listed](Ref&) {
                         return std::make_shared<WebConstatHubNotifier>([reads, records] {
                             ++*reads;
                             return *records;
                         });
                     }),
        overrideWithValue(webConstatDetailActionsProvider, WebConstatDetailActions{}),
        overrideWithValue(webConstatWizardFactoryProvider, WebConstatWizardFactory([&opened](ProviderContainer&) {
                              opened = new QLabel(QStringLiteral("wizard"));
                              return opened;
                          }))});
    open({1280, 800}, new WebConstatHubScreen(*container));
    QWidget* s = screen();
    ASSERT_TRUE(test::waitUntil([&] { return *hubReads == 1; }));
    // The counter rises when the read starts; the short wait lets its result reach the screen.
    QTest::qWait(20);
    EXPECT_TRUE(find(s, "hubEmpty")->isVisible());

    WebConstatModel anchored = FakeCaptureEngine::record(true, 2);
    // A title this long would push the card wider than the window if it weren't held back; the
    // width is checked below.
    anchored.title = std::string(300, 'L');
    anchored.txid = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq";
    WebConstatModel draft = FakeCaptureEngine::record(false, 1);
    // Filled before the wizard opens, since the list is read again as soon as the wizard closes.
    listed->assign({anchored, draft});
    QTest::mouseClick(find(s, "newCaptureButton"), Qt::LeftButton);
    ASSERT_NE(opened, nullptr);
    host->navigator->pop(); // the wizard closes, whatever its result
    ASSERT_TRUE(test::waitUntil([&] { return *hubReads == 2 && find(s, "constatCard1") != nullptr; }));
    QTest::qWait(20);
    EXPECT_FALSE(find(s, "hubEmpty")->isVisible());
    QWidget* first = find(s, "constatCard0");
    // The first 12 characters are kept and three dots added. A short identifier stays as it is, as
    // the last check on shortTxid shows.
    EXPECT_EQ(find<QLabel>(first, "cardTxid")->text(), QStringLiteral("ABCDEFGHIJKL..."));
    EXPECT_EQ(find<QLabel>(first, "cardStatus")->text(), translate("web_constat.hub.status_anchored"));
    // Searched inside the second card, because a search from the screen would find the first
    // card's label.
    EXPECT_EQ(find<QLabel>(find(s, "constatCard1"), "cardTxid"), nullptr) << "a draft has no transaction line";
    EXPECT_LE(first->width(), s->width());
    EXPECT_EQ(WebConstatHubDesktopLayout::shortTxid("short"), QStringLiteral("short"));

    QTest::mouseClick(find(s, "constatCard1"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return host->navigator->topPage()->objectName() == QLatin1String("WebConstatDetailScreen"); }));
    QTest::qWait(20);
    QTest::mouseClick(find(host->navigator->topPage(), "detailBack"), Qt::LeftButton);
    // Coming back from the detail page reads the list again, just as coming back from the wizard
    // does.
    ASSERT_TRUE(test::waitUntil([&] { return *hubReads == 3; }));
}

} // namespace
} // namespace tw
