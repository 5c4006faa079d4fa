/*
 * Drives the detail screen of one capture in a real window, with the service, save dialog, clock
 * and clipboard replaced by scripted ones. A click makes the screen call an action; FakeActions
 * records the call and keeps its promise open, so a test can check the busy state, then settle the
 * promise and wait for the screen to react. The number of times the hub list is loaded shows
 * whether the screen refreshed it. A separate table test covers the text rules that need no
 * window.
 */
#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"
#include "features/web_constat/screens/WebConstatDetailScreen.h"
#include "support/NavigatorHost.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono;
using Detail = WebConstatDetailDesktopLayout;

// Searches all descendants by object name, but not root itself. A null root gives null, so lookups
// can be nested: a missing row then fails the outer lookup without a crash.
template <typename T = QWidget>
T* find(QWidget* root, const char* name) {
    return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Empty when there is no bar, when it is hidden or when it has no message label. Tests that expect
// silence compare with the empty string.
QString snackText() {
    QWidget* bar = currentSnackBar();
    if (!bar || !bar->isVisible()) return {};
    auto* label = bar->findChild<QLabel*>(QStringLiteral("message"));
    return label ? label->text() : QString();
}

// The text of a value label, without the marks that keep it left to right.
QString shown(QWidget* root, const char* name) {
    auto* label = find<ElidedLabel>(root, name);
    // A missing label gives an empty text, so the comparison in the test fails and nothing is
    // dereferenced.
    if (!label) return {};
    QString text = label->text();
    // U+202A opens a left-to-right embedding and U+202C closes it.
    text.remove(QChar(0x202A)).remove(QChar(0x202C));
    return text;
}

// Answers at once with what the test has set. The container gets a plain pointer to it, so the
// fixture keeps it alive for as long as the screen can ask.
class ScriptedSaveDialog final : public platform::FileSelectorFacility {
public:
    // Unset means that the user cancelled.
    std::optional<QString> answer;
    QString suggested;
    int calls = 0;
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString& suggestedName, const QStringList&) override {
        ++calls;
        suggested = suggestedName;
        return answer;
    }
};

// The service as the screen sees it: every call waits on a promise the test settles.
struct FakeActions {
    template <typename T>
    struct Call {
        // The record exactly as the screen passed it, for comparison with the one it was opened
        // with.
        WebConstatModel record;
        // QPromise can be moved but not copied; the shared pointer keeps Call copyable and lets
        // start() use the promise after storing it.
        std::shared_ptr<QPromise<T>> promise;
    };
    std::vector<Call<WebConstatModel>> reanchors;
    std::vector<Call<ConstatVerificationResult>> verifications;
    std::vector<Call<void>> pdfs;
    std::vector<Call<Bytes>> packages;
    // Holds the language of the latest PDF call only.
    QString pdfLanguage;

    template <typename T>
    static QFuture<T> start(std::vector<Call<T>>& calls, WebConstatModel record) {
        auto p = std::make_shared<QPromise<T>>();
        // Started before the future is handed out, so the screen receives an action that is
        // already running.
        p->start();
        // Calls are kept in the order they were made, so index 1 is the second call of that
        // action.
        calls.push_back({std::move(record), p});
        return p->future();
    }
    // The lambdas capture this object, so it must neither move nor go away while a screen can
    // still call them.
    WebConstatDetailActions actions() {
        WebConstatDetailActions a;
        a.reanchor = [this](WebConstatModel r) { return start(reanchors, std::move(r)); };
        a.verify = [this](WebConstatModel r) { return start(verifications, std::move(r)); };
        a.generatePdf = [this](WebConstatModel r, QString language) {
            pdfLanguage = language;
            return start(pdfs, std::move(r));
        };
        a.buildPackage = [this](WebConstatModel r) { return start(packages, std::move(r)); };
        return a;
    }
    // The value goes in before finish(), because a finished promise takes no more results. Calls
    // without a value cannot use this helper; the PDF test finishes its promise directly.
    template <typename T>
    static void finish(Call<T>& call, T value) {
        call.promise->addResult(std::move(value));
        call.promise->finish();
    }
    template <typename T, typename E>
    static void fail(Call<T>& call, const E& error) {
        // The error is copied with the type E it was passed as, so a WebConstatError reaches the
        // screen as one and not as a plain exception. finish() is still needed to end the future.
        call.promise->setException(std::make_exception_ptr(error));
        call.promise->finish();
    }
};

const ConstatTime kSealed = parseConstatTime("2026-12-18T08:00:00.000Z");

// Builds either an anchored record with a transaction id, or a draft with an anchoring error and
// no id.
WebConstatModel makeRecord(bool anchored) {
    WebConstatModel m;
    // Eight distinct characters and 56 fillers make 64, the length of a SHA-256 in hexadecimal.
    // The first eight appear in the package file name.
    m.id = m.fileHash = "3fa9c2e1" + std::string(56, 'a');
    // The apostrophe, spaces and parentheses exercise the cleaning of the package file name.
    m.title = "Page d'accueil (mai)";
    m.timestamp = kSealed;
    m.status = anchored ? WebConstatStatus::anchored : WebConstatStatus::draft;
    if (anchored) m.txid = "Vq3vT9kLmN2pR7sW4yZ1aB6cD8eF0gH5jK3lM9nP2qR";
    else m.anchorError = "Erreur réseau : délai dépassé";
    m.auditReport = {"203.0.113.7", 0, true, "linux Test 1.0", "2026-12-18T07:59:00.000Z"};
    // The signature is exactly as long as the display limit of 80 and the key one character
    // longer, so one is shown whole and the other is cut.
    m.signature = std::string(80, 'b');
    m.publicKey = std::string(81, 'c');
    m.pqcAlgorithm = "ML-DSA-87";
    return m;
}

class CaptureDetailScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Translator::instance().load(QStringLiteral("fr"));
        // Starting 30 seconds after sealing leaves 47h 59min 30s of the 48 hours, half a minute
        // away from a change of the displayed minute.
        clock = std::make_shared<ManualClock>(system_clock::time_point(kSealed.time_since_epoch() + seconds(30)));
        CopyFeedbackHooks hooks;
        // The hook is global and writes into this fixture, so TearDown has to remove it.
        hooks.writeClipboard = [this](const QString& text) { clipboard = text; };
        setCopyFeedbackHooks(hooks);
        // Shared with the loader of the hub list, so the counter lives as long as the loader does.
        hubReads = std::make_shared<int>(0);
        container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(webConstatDetailActionsProvider, fake.actions()),
            overrideWithValue(webConstatDetailClockProvider, std::shared_ptr<Clock>(clock)),
            overrideWithValue(fileSelectorFacilityProvider, static_cast<platform::FileSelectorFacility*>(&saveDialog)),
            overrideWith(webConstatHubProvider, [reads = hubReads](Ref&) {
                return std::make_shared<WebConstatHubNotifier>([reads] {
                    ++*reads;
                    return std::vector<WebConstatModel>{};
                });
            })});
        container->read(webConstatHubProvider); // the list the detail was opened from
        // The first load has to be over before a test begins; a count of 2 later then means one
        // refresh made by the screen.
        ASSERT_TRUE(test::waitUntil([&] { return *hubReads == 1; }));
    }
    void TearDown() override {
        // The window goes first, because its screen uses the container, the fakes and the copy
        // hooks. Background work is drained last, while the members it may reach still exist.
        host.reset();
        resetCopyFeedbackHooks();
        test::drainBackgroundWork();
    }

    using Host = test::NavigatorHost;
    // The default size is wide enough for the desktop layout. A test that wants the narrow notice
    // passes its own size.
    void open(const WebConstatModel& record, QSize size = {1280, 800}) {
        host = std::make_unique<Host>(size, new WebConstatDetailScreen(*container, record), QStringLiteral("list"), createPageRoute);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host->window));
        QTest::qWait(20);
    }
    QWidget* screen() const { return host->navigator->topPage(); }
    // Null while the window is too narrow. Resizing can replace the layout, so it is looked up
    // again at each use and not kept.
    Detail* detail() const { return screen()->findChild<Detail*>(); }
    void click(const char* name) {
        QWidget* w = find(screen(), name);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with its
        // next line.
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton);
        QTest::qWait(10);
    }

    FakeActions fake;
    ScriptedSaveDialog saveDialog;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<int> hubReads;
    QString clipboard;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Host> host;
};

TEST(CaptureDetailRules, CountdownAndFormsTable) {
    // Seconds are cut and not rounded: 47:59:59 and 47:59:00 both read 47h 59min. The hours
    // disappear below one hour, and a negative remainder reads 0min.
    const std::vector<std::pair<microseconds, QString>> countdown = {
        {hours(48) - seconds(1), QStringLiteral("47h 59min")},
        {hours(48) - minutes(1), QStringLiteral("47h 59min")},
        {minutes(59) + seconds(59), QStringLiteral("59min")},
        {hours(1), QStringLiteral("1h 0min")},
        {minutes(5) + seconds(59), QStringLiteral("5min")},
        {microseconds(0), QStringLiteral("0min")},
        {microseconds(-5), QStringLiteral("0min")},
    };
    for (const auto& [remaining, text] : countdown) EXPECT_EQ(Detail::countdownText(remaining), text) << remaining.count();
    EXPECT_EQ(Detail::offsetText(0), QStringLiteral("+0 ms"));
    EXPECT_EQ(Detail::offsetText(12), QStringLiteral("+12 ms"));
    EXPECT_EQ(Detail::offsetText(-7), QStringLiteral("-7 ms"));
    EXPECT_EQ(Detail::shortValue(QString(80, QLatin1Char('x'))), QString(80, QLatin1Char('x')));
    // The limit is 80 characters: at 81 the text keeps the first 80 and gains an ellipsis.
    EXPECT_EQ(Detail::shortValue(QString(81, QLatin1Char('x'))), QString(80, QLatin1Char('x')) + QStringLiteral("…"));
    // Only one leading "Exception: " is removed, so a doubled prefix keeps its second.
    EXPECT_EQ(Detail::cleanError(QStringLiteral("Exception: Exception: boom")), QStringLiteral("Exception: boom"));
    // Built in local time because formatDate shows local time; the expected text then does not
    // depend on the zone of the machine. The single digits check the zero padding.
    const QDateTime local = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(Detail::formatDate(ConstatTime(microseconds(local.toMSecsSinceEpoch() * 1000))),
              QStringLiteral("05/03/2026 14:07:09"));
}

TEST_F(CaptureDetailScreenTest, DraftCountdownRefreshesEveryThirtySecondsOnTheClock) {
    open(makeRecord(false));
    auto countdown = [&] { return find<QLabel>(screen(), "draftCountdown")->text(); };
    const QString expires = translate(QStringLiteral("web_constat.detail.expires_in"), {{QString(), QStringLiteral("47h 59min")}});
    EXPECT_EQ(countdown(), expires);
    clock->advance(seconds(30)); // 47h 59min left exactly
    EXPECT_EQ(countdown(), expires);
    // 47h 58min 31s remain, yet the label still shows the old minute because the next tick is one
    // second away.
    clock->advance(seconds(29));
    EXPECT_EQ(countdown(), expires) << "only the 30 s tick redraws";
    // The second tick since 47h 59min comes at 47h 58min 30s left and redraws the label.
    clock->advance(seconds(1));
    EXPECT_EQ(countdown(), translate(QStringLiteral("web_constat.detail.expires_in"), {{QString(), QStringLiteral("47h 58min")}}));
    // The remainder is now negative and is shown as zero. An expired draft can still be anchored
    // again.
    clock->advance(hours(49)); // expired while open
    EXPECT_EQ(countdown(), translate(QStringLiteral("web_constat.detail.expires_in"), {{QString(), QStringLiteral("0min")}}));
    EXPECT_TRUE(find(screen(), "reanchorButton")->isEnabled());
}

TEST_F(CaptureDetailScreenTest, DraftShowsItsSectionAndRefusesVerification) {
    open(makeRecord(false));
    EXPECT_EQ(find<QLabel>(screen(), "detailStatus")->text(), translate(QStringLiteral("web_constat.detail.status_draft")));
    EXPECT_TRUE(find(screen(), "draftSection")->isVisible());
    // The banner has to contain the anchoring error stored in the record, whatever text surrounds
    // it.
    EXPECT_NE(find<QFrame>(screen(), "anchorErrorBanner")->findChild<QLabel*>()->text().indexOf(QStringLiteral("délai dépassé")), -1);
    EXPECT_NE(find(screen(), "verifyDraftBanner"), nullptr);
    EXPECT_EQ(find(screen(), "headerTxid"), nullptr);
    // On a draft the button stays enabled on purpose of the warning: the click explains the
    // refusal and no call reaches the service.
    ASSERT_TRUE(find(screen(), "verifyButton")->isEnabled());
    click("verifyButton");
    EXPECT_EQ(snackText(), translate(QStringLiteral("web_constat.verify.draft_warning")));
    EXPECT_TRUE(fake.verifications.empty());
}

TEST_F(CaptureDetailScreenTest, ReanchoringTurnsTheScreenAnchoredAndAResizeStartsFromTheOpenedRecord) {
    const WebConstatModel draft = makeRecord(false);
    open(draft);
    click("reanchorButton");
    ASSERT_EQ(fake.reanchors.size(), 1u);
    EXPECT_EQ(fake.reanchors[0].record, draft);
    auto* button = find<QPushButton>(screen(), "reanchorButton");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), translate(QStringLiteral("web_constat.detail.reanchoring")));
    // A second click while the first call is open must not start another anchoring.
    click("reanchorButton");
    EXPECT_EQ(fake.reanchors.size(), 1u) << "disabled while it runs";

    const WebConstatModel anchored = draft.copyWith("Vq3vT9kLmN2pR7sW4yZ1aB6cD8eF0gH5jK3lM9nP2qR");
    FakeActions::finish(fake.reanchors[0], anchored);
    ASSERT_TRUE(test::waitUntil([&] { return detail()->model().status == WebConstatStatus::anchored; }));
    QTest::qWait(20);
    EXPECT_EQ(find<QLabel>(screen(), "detailStatus")->text(), translate(QStringLiteral("web_constat.detail.status_anchored")));
    // The section of a draft stays in the layout and is only hidden, unlike the transaction label,
    // which does not exist before anchoring.
    EXPECT_FALSE(find(screen(), "draftSection")->isVisible());
    EXPECT_EQ(shown(screen(), "headerTxid"), QString::fromStdString(*anchored.txid));
    EXPECT_NE(find(screen(), "verifyStart"), nullptr);
    EXPECT_EQ(snackText(), translate(QStringLiteral("web_constat.detail.reanchor_success")));
    EXPECT_TRUE(test::waitUntil([&] { return *hubReads == 2; })) << "the list is refreshed";

    // Narrow, then wide again: a new layout from the record the screen was
    // opened with; re-anchoring it asks the service again, which answers from
    // the stored record (see the engine's test) instead of paying twice.
    host->window.resize(800, 800);
    // Gives the event loop time to swap the layouts before the next resize.
    QTest::qWait(30);
    host->window.resize(1280, 800);
    QTest::qWait(30);
    ASSERT_NE(detail(), nullptr);
    // The anchored record was held by the layout that the resize removed, so the new one starts
    // again as a draft.
    EXPECT_EQ(detail()->model(), draft);
    click("reanchorButton");
    ASSERT_EQ(fake.reanchors.size(), 2u);
    FakeActions::finish(fake.reanchors[1], anchored);
    ASSERT_TRUE(test::waitUntil([&] { return detail()->model().status == WebConstatStatus::anchored; }));
}

TEST_F(CaptureDetailScreenTest, FailedReanchoringKeepsTheDraftAndShowsTheMessage) {
    open(makeRecord(false));
    click("reanchorButton");
    FakeActions::fail(fake.reanchors[0], std::runtime_error("Exception: Crédits insuffisants"));
    // The button is enabled again only when the action has ended, which makes it the signal to
    // wait for.
    ASSERT_TRUE(test::waitUntil([&] { return find<QPushButton>(screen(), "reanchorButton")->isEnabled(); }));
    QTest::qWait(20);
    // The prefix "Exception: " is removed before the user sees the message.
    EXPECT_EQ(snackText(), QStringLiteral("Crédits insuffisants"));
    EXPECT_EQ(currentSnackBar()->findChild<QWidget*>(QStringLiteral("snackErrorIcon")) != nullptr, true);
    EXPECT_EQ(detail()->model().status, WebConstatStatus::draft);
    EXPECT_TRUE(find(screen(), "draftSection")->isVisible());
}

TEST_F(CaptureDetailScreenTest, VerificationShowsProgressThenItsRowsBannerAndTime) {
    open(makeRecord(true));
    EXPECT_NE(find(screen(), "verifyDescription"), nullptr);
    click("verifyButton");
    ASSERT_EQ(fake.verifications.size(), 1u);
    EXPECT_NE(find(screen(), "verifyInProgress"), nullptr);
    EXPECT_FALSE(find(screen(), "verifyButton")->isEnabled());

    // Only the error and the time are set. The three flags keep their defaults, and each row must
    // then read as invalid.
    ConstatVerificationResult notFound;
    notFound.error = "Transaction introuvable";
    notFound.verifiedAt = kSealed + hours(1);
    FakeActions::finish(fake.verifications[0], notFound);
    ASSERT_TRUE(test::waitUntil([&] { return find(screen(), "verifyArweave") != nullptr; }));
    QTest::qWait(20);
    for (const char* row : {"verifyArweave", "verifyHash", "verifySignature"}) {
        // All rows name their state label "verifyState", so the search starts from the row and not
        // from the screen.
        EXPECT_EQ(find<QLabel>(find(screen(), row), "verifyState")->text(), translate(QStringLiteral("web_constat.verify.invalid")))
            << row;
    }
    EXPECT_EQ(find<QFrame>(screen(), "verifyError")->findChild<QLabel*>()->text(), QStringLiteral("Transaction introuvable"));
    EXPECT_EQ(find<QLabel>(screen(), "verifiedAt")->text(),
              translate(QStringLiteral("web_constat.verify.verified_at"), {{QString(), Detail::formatDate(notFound.verifiedAt)}}));
    EXPECT_TRUE(find(screen(), "verifyButton")->isEnabled());

    // A finished verification can be started again, here with the other control.
    click("verifyStart");
    ASSERT_EQ(fake.verifications.size(), 2u);
    ConstatVerificationResult valid;
    valid.arweaveFound = valid.hashValid = valid.signatureValid = true;
    FakeActions::finish(fake.verifications[1], valid);
    ASSERT_TRUE(test::waitUntil([&] { return find(screen(), "verifySignature") != nullptr; }));
    QTest::qWait(20);
    EXPECT_EQ(find<QLabel>(find(screen(), "verifySignature"), "verifyState")->text(),
              translate(QStringLiteral("web_constat.verify.valid")));
    // A valid result must also clear the error left by the previous run.
    EXPECT_EQ(find(screen(), "verifyError"), nullptr);
}

TEST_F(CaptureDetailScreenTest, PackageIsSavedUnderItsNameOrCancelledQuietly) {
    QTemporaryDir out;
    open(makeRecord(true));
    // Set before the click, because the dialog answers as soon as the finished package makes the
    // screen open it.
    saveDialog.answer = out.filePath(QStringLiteral("chosen.zip"));
    click("packageButton");
    ASSERT_EQ(fake.packages.size(), 1u);
    EXPECT_FALSE(find(screen(), "packageButton")->isEnabled());
    FakeActions::finish(fake.packages[0], Bytes{'P', 'K', 3, 4});
    ASSERT_TRUE(test::waitUntil([&] { return find(screen(), "packageButton")->isEnabled(); }));
    QTest::qWait(20);
    // "Page d'accueil (mai)" loses its apostrophe and parentheses and gets underscores for spaces.
    // The first eight characters of the hash follow.
    EXPECT_EQ(saveDialog.suggested, QStringLiteral("Tarnwick_Constat_Page_daccueil_mai_3fa9c2e1.zip"));
    QFile saved(*saveDialog.answer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("PK\x03\x04", 4));
    EXPECT_EQ(snackText(), translate(QStringLiteral("ui.web_constat_detail_desktop_layout.package_de_preuve_enregistre_contient")));

    // Hides the success message, so that an empty text after the cancelled save proves that
    // nothing new was shown.
    if (QWidget* bar = currentSnackBar()) bar->hide();
    saveDialog.answer.reset(); // cancelled
    click("packageButton");
    FakeActions::finish(fake.packages[1], Bytes{1});
    ASSERT_TRUE(test::waitUntil([&] { return find(screen(), "packageButton")->isEnabled(); }));
    QTest::qWait(20);
    // The dialog did open a second time; its empty answer is taken as a choice and not as an
    // error.
    EXPECT_EQ(saveDialog.calls, 2);
    EXPECT_EQ(snackText(), QString());

    click("packageButton");
    // This error carries a translation key and its arguments, so the screen shows the translated
    // sentence with the hash filled in.
    FakeActions::fail(fake.packages[2], WebConstatError(WebConstatService::kPackageArchiveMissingKey, {{"fileHash", "3fa9c2e1"}}));
    ASSERT_TRUE(test::waitUntil([&] { return find(screen(), "packageButton")->isEnabled(); }));
    QTest::qWait(20);
    EXPECT_EQ(snackText(), translate(QStringLiteral("ui.web_constat_service.archive_locale_du_constat_introuvable"),
                                     {{QStringLiteral("fileHash"), QStringLiteral("3fa9c2e1")}}));
    // Still 2, because a package that could not be built never leads to a save dialog.
    EXPECT_EQ(saveDialog.calls, 2);
}

TEST_F(CaptureDetailScreenTest, PdfRunsInTheCurrentLanguageAndShowsOnlyFailures) {
    open(makeRecord(false)); // offered whatever the status
    click("pdfButton");
    ASSERT_EQ(fake.pdfs.size(), 1u);
    // SetUp loads "fr" into the translator, and the screen must pass that language on.
    EXPECT_EQ(fake.pdfLanguage, QStringLiteral("fr"));
    EXPECT_FALSE(find(screen(), "pdfButton")->isEnabled());
    // A call without a value ends with finish() alone.
    fake.pdfs[0].promise->finish();
    ASSERT_TRUE(test::waitUntil([&] { return find(screen(), "pdfButton")->isEnabled(); }));
    // Success stays silent; only the failure below produces a message.
    EXPECT_EQ(snackText(), QString());
    click("pdfButton");
    FakeActions::fail(fake.pdfs[1], std::runtime_error("Exception: disque plein"));
    ASSERT_TRUE(test::waitUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), QStringLiteral("disque plein"));
}

TEST_F(CaptureDetailScreenTest, ValuesCapturesAndDialogs) {
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    // A real image for the first capture and an absent path for the second make one card show its
    // picture and the other its placeholder.
    QImage(300, 200, QImage::Format_RGB32).save(shot);
    WebConstatModel r = makeRecord(true);
    r.captures = {{"https://example.org/a", shot.toStdString(), "<html><script>alert(1)</script></html>", "93.184.216.34",
                   "2026-12-18T07:59:30.000Z"},
                  {"https://example.org/b", "/gone/web_constat_screenshot_x.png", "<p>b</p>", "N/A", "2026-12-18T07:59:40.000Z"}};
    open(r);
    EXPECT_EQ(find(screen(), "capturesSection")->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(),
              translate(QStringLiteral("web_constat.detail.section_captures"), {{QString(), QStringLiteral("2")}}));
    EXPECT_NE(find(screen(), "screenshot0"), nullptr);
    EXPECT_EQ(find(screen(), "screenshotMissing0"), nullptr);
    EXPECT_NE(find(screen(), "screenshotMissing1"), nullptr);
    EXPECT_EQ(find(screen(), "screenshotMissing1")->height(), 140);
    EXPECT_EQ(shown(screen(), "auditNtp"), QStringLiteral("+0 ms"));
    EXPECT_EQ(find<QLabel>(screen(), "auditProxy")->text(), translate(QStringLiteral("web_constat.detail.proxy_detected")));

    // 80 characters whole, 81 cut; copying and the dialog use the whole value.
    EXPECT_EQ(find<QLabel>(find(screen(), "cryptoSignature"), "valueBox")->text(), QString::fromStdString(r.signature));
    EXPECT_EQ(find<QLabel>(find(screen(), "cryptoPublicKey"), "valueBox")->text(),
              QString::fromStdString(r.publicKey.substr(0, 80)) + QStringLiteral("…"));
    // The copy and view controls have the same names in each value box, so they are searched for
    // inside the box of the public key.
    QTest::mouseClick(find(find(screen(), "cryptoPublicKey"), "copyValue"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !clipboard.isEmpty(); }));
    EXPECT_EQ(clipboard, QString::fromStdString(r.publicKey));
    // Without this, the wait after the copy in the dialog would be met at once by the text of the
    // first copy.
    clipboard.clear();
    QTest::mouseClick(find(find(screen(), "cryptoPublicKey"), "viewFull"), Qt::LeftButton);
    // The dialog is looked up from the window, since it covers the whole window and is not part of
    // the page.
    ModalCard* value = ModalCard::current(&host->window, "constatValueDialog");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(find<QPlainTextEdit>(value, "valueDialogText")->toPlainText(), QString::fromStdString(r.publicKey));
    EXPECT_EQ(value->card()->width(), 700);
    QTest::mouseClick(find(value, "valueDialogCopy"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !clipboard.isEmpty(); }));
    EXPECT_EQ(clipboard, QString::fromStdString(r.publicKey));
    QTest::qWait(20);
    EXPECT_EQ(ModalCard::current(&host->window, "constatValueDialog"), nullptr) << "copying closes the dialog";

    // The page's markup as read-only plain text, never rendered.
    click("viewHtml0");
    ModalCard* html = ModalCard::current(&host->window, "constatHtmlDialog");
    ASSERT_NE(html, nullptr);
    auto* source = find<QPlainTextEdit>(html, "htmlSource");
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isReadOnly());
    // The tags are still in the plain text; markup read as HTML would have lost them.
    EXPECT_EQ(source->toPlainText(), QStringLiteral("<html><script>alert(1)</script></html>"));
    QTest::mouseClick(find(html, "htmlDialogClose"), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_EQ(ModalCard::current(&host->window, "constatHtmlDialog"), nullptr);
}

TEST_F(CaptureDetailScreenTest, NarrowWindowShowsTheNoticeAndClosingMidWorkShowsNothing) {
    open(makeRecord(true), {390, 844});
    EXPECT_EQ(detail(), nullptr);
    host->window.resize(1280, 800);
    QTest::qWait(30);
    // The layout appears once the window is wide enough, without opening the screen again.
    ASSERT_NE(detail(), nullptr);
    click("verifyButton");
    click("packageButton");
    // Clears any message from the clicks, so the check at the end sees only what comes after
    // closing.
    if (QWidget* bar = currentSnackBar()) bar->hide();
    click("detailBack");
    // The page leaves the navigator some time after the click, so both calls are settled only once
    // another page is on top.
    ASSERT_TRUE(test::waitUntil([&] { return screen()->objectName() != QLatin1String("WebConstatDetailScreen"); }));
    FakeActions::finish(fake.verifications[0], ConstatVerificationResult{});
    FakeActions::fail(fake.packages[0], std::runtime_error("late"));
    // Gives late continuations time to run; checked at once, the empty message would prove
    // nothing.
    QTest::qWait(50);
    EXPECT_EQ(snackText(), QString());
    EXPECT_EQ(saveDialog.calls, 0);
}

} // namespace
} // namespace tw
