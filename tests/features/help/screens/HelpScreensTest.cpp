#include "core/firebase/CurrentUser.h"
#include "core/i18n/Translator.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/help/data/FaqRepository.h"
#include "features/help/data/SupportService.h"
#include "features/help/presentation/FaqScreen.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/help/presentation/HelpProviders.h"
#include "features/help/presentation/HelpScreen.h"
#include "features/help/presentation/StarRating.h"
#include "features/help/presentation/SupportReportScreen.h"
#include "core/net/CurlHttpClient.h"
#include "support/StandinProcess.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>

namespace tw {
namespace {

void settle() {
    // Handling one event can post others, hence several rounds. Deferred deletions are sent
    // explicitly because processEvents alone does not carry them out here, and replaced widgets
    // would still be found by name.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The backend's support route: records each request and answers `status`,
// or holds it until released.
class FakeBackend final : public net::HttpClient {
public:
    int status = 201;
    bool hold = false;
    // Can be fulfilled once only, and the rig's destructor does so. A test that released it too
    // would make that second call throw.
    std::promise<void> release;
    // Shared, so that more than one request can wait for the same release.
    std::shared_future<void> released = release.get_future().share();

    net::HttpResponse send(const net::HttpRequest& request) override {
        {
            // The lock covers only the recording and is gone before the wait below. If it were
            // kept, bodies() would block the test's thread for as long as a request is held.
            std::lock_guard lock(mutex_);
            bodies_.push_back(request.body);
        }
        // The body is already recorded at this point, so a test can tell that a request is in
        // flight while its answer is held back.
        if (hold) released.wait();
        net::HttpResponse r;
        r.status = status;
        return r;
    }
    // Returns a copy made under the lock, since a request may be recorded from another thread
    // while the test reads.
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
};

// Records each address and reports success, so no browser opens during a test.
class FakeLauncher final : public platform::UrlLauncherFacility {
public:
    std::vector<QUrl> opened;
    bool isAvailable() const override { return true; }
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};

FaqEntry entry(int position, const std::string& fr, const std::string& answerFr, const std::string& es = {}) {
    FaqEntry e;
    e.position = position;
    e.questions["fr"] = fr;
    e.answers["fr"] = answerFr;
    // Only the question can have a Spanish text; the answer stays French. Such an entry shows
    // whether the fallback is made for each text separately.
    if (!es.empty()) e.questions["es"] = es;
    return e;
}

// A window with a navigator whose bottom page stands for the screen that
// opened help, and the providers the help screens read.
class HelpRig {
public:
    // Without a factory, reports go through the real SupportService to the fake backend. Passing
    // one replaces that whole path.
    explicit HelpRig(QSize size = {390, 844}, SupportServiceFactory services = {}) {
        backend = std::make_shared<FakeBackend>();
        std::vector<ProviderOverride> overrides;
        overrides.push_back(overrideWith(faqProvider, [this](Ref&) {
            // Runs once for each build of the provider, so the counter tells a test whether a
            // retry or a refresh really fetched again.
            ++faqBuilds;
            QPromise<std::vector<FaqEntry>> promise;
            promise.start();
            // The future is taken before the promise moves into the queue. Both share one state,
            // so completing the queued promise later still reaches the screen.
            QFuture<std::vector<FaqEntry>> future = promise.future();
            pendingFaq.push_back(std::move(promise));
            return future;
        }));
        // The factory holds its own share of the backend and needs nothing from the rig.
        auto be = backend;
        overrides.push_back(overrideWithValue(supportServiceFactoryProvider, services ? services : SupportServiceFactory([be] {
            return std::make_shared<SupportService>(
                std::make_shared<FixedCurrentUser>("u1", "token"), be,
                std::make_shared<net::BackendRequestBuilder>([] { return std::string("http://127.0.0.1:9"); },
                                                             [] { return std::optional<std::string>(); }));
        })));
        overrides.push_back(overrideWith(supportAppVersionProvider, [this](Ref&) { return version.future(); }));
        // Read when the provider is built, so a test must set downloadPage before it opens the
        // help screen.
        overrides.push_back(overrideWith(helpDownloadPageProvider, [this](Ref&) { return downloadPage; }));
        overrides.push_back(
            overrideWithValue(helpUrlLauncherProvider, static_cast<platform::UrlLauncherFacility*>(&launcher)));
        container = std::make_unique<ProviderContainer>(std::move(overrides));

        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        // This page counts in the depth: 1 means only home is left, 2 that one screen is open on
        // top of it.
        navigator->push(createDesktopRoute(new QLabel(QStringLiteral("home"))));
        window.show();
        version.start();
    }
    ~HelpRig() {
        // A worker held in send() could not finish, so it is released before the background work
        // is drained.
        backend->release.set_value();
        for (auto& p : pendingFaq) {
            // Tests may have completed some of these promises already; only those still pending
            // are finished, without a result.
            if (!p.future().isFinished()) p.finish();
        }
        if (!version.future().isFinished()) version.finish();
        test::drainBackgroundWork();
        settle();
    }

    QFuture<QVariant> open(QWidget* page) {
        // The future completes when the page closes and carries the value it closed with. The send
        // tests use it to see that the form reported success.
        auto result = navigator->push(createDesktopRoute(page));
        settle();
        return result;
    }
    void answerFaq(std::vector<FaqEntry> entries) {
        // Completes the newest fetch, so a screen must have asked for the FAQ first. After a retry
        // or a refresh this is the second or third promise, not the first.
        QPromise<std::vector<FaqEntry>>& p = pendingFaq.back();
        p.addResult(std::move(entries));
        p.finish();
        settle();
    }
    void failFaq() {
        QPromise<std::vector<FaqEntry>>& p = pendingFaq.back();
        // The exception reaches the screen through the future, in the same way as a failed fetch
        // would.
        p.setException(std::make_exception_ptr(std::runtime_error("offline")));
        p.finish();
        settle();
    }
    void knowVersion() {
        // To be called once in a test, before or after the form opens. Until then the version is
        // pending and the form cannot send.
        version.addResult(QStringLiteral("1.0.0+57"));
        version.finish();
        settle();
    }
    template <typename T = QWidget>
    T* find(const char* name) const {
        // Searches the top page only. To check a page that is covered by another, a test must keep
        // its own pointer to it.
        return navigator->topPage()->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* name) const {
        QWidget* w = find(name);
        // A failed assertion leaves only this method: the test is marked as failed, but carries on
        // after the click.
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton);
        settle();
    }

    // Declared before the window, so the screens go first.
    std::shared_ptr<FakeBackend> backend;
    FakeLauncher launcher;
    QUrl downloadPage;
    QPromise<QString> version;
    std::deque<QPromise<std::vector<FaqEntry>>> pendingFaq;
    int faqBuilds = 0;
    // Members are destroyed in reverse order: the window with its screens, then this container,
    // and last the promises and fakes that its overrides refer to. Moving it above them would
    // break that order.
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    Navigator* navigator = nullptr;
};

class HelpScreensTest : public ::testing::Test {
protected:
    // The translator is shared by the whole process and some tests switch to English or Spanish,
    // so French is loaded both before and after each test.
    void SetUp() override { Translator::instance().load(QStringLiteral("fr")); }
    void TearDown() override { Translator::instance().load(QStringLiteral("fr")); }
};

TEST_F(HelpScreensTest, TheTilesOpenTheFaqTheTwoFormsAndTheDownloadPage) {
    HelpRig rig;
    rig.downloadPage = QUrl(QStringLiteral("https://tarnwick.example/download"));
    rig.open(new HelpScreen(*rig.container));
    ASSERT_EQ(rig.navigator->topPage()->objectName(), QStringLiteral("HelpScreen"));
    const QStringList tiles = {QStringLiteral("helpTileFaq"), QStringLiteral("helpTileBug"),
                               QStringLiteral("helpTileFeedback"), QStringLiteral("helpTileStore")};
    for (const QString& name : tiles) ASSERT_NE(rig.find(name.toLatin1().constData()), nullptr) << name.toStdString();

    rig.click("helpTileStore");
    ASSERT_EQ(rig.launcher.opened.size(), 1u);
    EXPECT_EQ(rig.launcher.opened[0], rig.downloadPage);
    // The address goes to the launcher and no page is pushed: the depth is still home plus help.
    EXPECT_EQ(rig.navigator->depth(), 2);

    // No kind stands for the FAQ, which is not a report form.
    const std::pair<const char*, std::optional<SupportReportKind>> opens[] = {
        {"helpTileFaq", std::nullopt}, {"helpTileBug", SupportReportKind::bug},
        {"helpTileFeedback", SupportReportKind::feedback}};
    for (const auto& [tile, kind] : opens) {
        SCOPED_TRACE(tile);
        // Enter on the focused tile acts like a click.
        QWidget* w = rig.find(tile);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        // Home, help and the page just opened.
        ASSERT_TRUE(test::waitUntil([&] { return rig.navigator->depth() == 3; }));
        QWidget* top = rig.navigator->topPage();
        if (kind) {
            auto* report = qobject_cast<SupportReportScreen*>(top);
            ASSERT_NE(report, nullptr);
            EXPECT_EQ(report->kind(), *kind);
            // Stars must be there for feedback and absent for a bug, so one comparison covers
            // both.
            EXPECT_EQ(report->findChild<StarRating*>() != nullptr, *kind == SupportReportKind::feedback);
        } else {
            EXPECT_EQ(top->objectName(), QStringLiteral("FaqScreen"));
        }
        QTest::mouseClick(top->findChild<QWidget*>(QStringLiteral("backButton")), Qt::LeftButton);
        // Waits for the top page to change as well as for the depth, so that the next tile is
        // looked up on the help page and not on the one being closed.
        ASSERT_TRUE(test::waitUntil([&] { return rig.navigator->depth() == 2 && rig.navigator->topPage() != top; }));
        settle();
    }
}

TEST_F(HelpScreensTest, WithoutADownloadPageTheRatingTileIsHidden) {
    HelpRig rig;
    rig.open(new HelpScreen(*rig.container));
    EXPECT_EQ(rig.find("helpTileStore"), nullptr);
    EXPECT_NE(rig.find("helpTileFeedback"), nullptr);
    EXPECT_TRUE(downloadPageFrom(QString()).isEmpty());
    // These addresses give an empty result, and an empty address is what hides the tile. Of the
    // ones tried here only https is accepted, after the spaces around it are removed.
    EXPECT_TRUE(downloadPageFrom(QStringLiteral("http://tarnwick.example/dl")).isEmpty()) << "plain http elsewhere";
    EXPECT_TRUE(downloadPageFrom(QStringLiteral("javascript:alert(1)")).isEmpty());
    EXPECT_TRUE(downloadPageFrom(QStringLiteral("file:///etc/passwd")).isEmpty());
    EXPECT_EQ(downloadPageFrom(QStringLiteral(" https://tarnwick.example/dl ")).toString(),
              QStringLiteral("https://tarnwick.example/dl"));
}

TEST_F(HelpScreensTest, TheScreensFollowAChangeOfLanguageAndKeepTheForm) {
    HelpRig rig;
    rig.knowVersion();
    rig.open(new HelpScreen(*rig.container));
    // Kept because the form will cover this page, and find() would no longer reach it.
    QWidget* help = rig.navigator->topPage();
    rig.open(new SupportReportScreen(*rig.container, SupportReportKind::bug));
    // Five characters, below the ten a bug needs, so the form shows an error whose text can then
    // be followed through the change of language.
    QTest::keyClicks(rig.find("messageField"), QStringLiteral("court"));
    rig.click("sendButton");
    ASSERT_EQ(rig.find<QLabel>("errorText")->text(), translate("support.report.error_too_short"));
    const QString frenchError = rig.find<QLabel>("errorText")->text();

    Translator::instance().load(QStringLiteral("en"));
    settle();
    // Both checks are needed: the next one alone would also pass if the two languages had the same
    // text.
    EXPECT_NE(rig.find<QLabel>("errorText")->text(), frenchError);
    EXPECT_EQ(rig.find<QLabel>("errorText")->text(), translate("support.report.error_too_short"));
    EXPECT_EQ(rig.find<QLabel>("screenTitle")->text(), translate("support.report.title_bug"));
    EXPECT_EQ(rig.find<QPlainTextEdit>("messageField")->toPlainText(), QStringLiteral("court"));
    EXPECT_NE(rig.find<QLabel>("attachedInfo")->text().indexOf(QStringLiteral("en")), -1);
    // The covered page must be translated too, since the user returns to it without it being built
    // again.
    EXPECT_EQ(help->findChild<QLabel*>(QStringLiteral("screenTitle"))->text(), translate("support.help.title"));
    EXPECT_EQ(help->findChild<QWidget*>(QStringLiteral("helpTileFaq"))->findChild<QLabel*>(QStringLiteral("tileTitle"))->text(),
              translate("support.help.faq"));
}

TEST_F(HelpScreensTest, FaqGoesFromLoadingToErrorToRetryToTheListAndRefreshKeepsTheList) {
    HelpRig rig;
    rig.open(new FaqScreen(*rig.container));
    EXPECT_NE(rig.find("loadingIndicator"), nullptr);

    rig.failFaq();
    ASSERT_NE(rig.find<QLabel>("errorMessage"), nullptr);
    EXPECT_EQ(rig.find<QLabel>("errorMessage")->text(), translate("support.faq.error"));
    rig.click("retryButton");
    // One build for opening the screen and one for the retry.
    EXPECT_EQ(rig.faqBuilds, 2);
    EXPECT_NE(rig.find("loadingIndicator"), nullptr);
    EXPECT_EQ(rig.find("errorMessage"), nullptr);

    rig.answerFaq({entry(0, "Première ?", "R1"), entry(1, "Seconde ?", "R2")});
    auto cards = rig.navigator->topPage()->findChildren<FaqCard*>();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(QStringLiteral("faqQuestion"))->text(), QStringLiteral("Première ?"));

    rig.click("refreshButton");
    EXPECT_EQ(rig.faqBuilds, 3);
    // A refresh differs from a retry: the old list remains in place while the new one is fetched,
    // and the button is disabled so that a second refresh cannot start.
    EXPECT_TRUE(rig.find("refreshIndicator")->isVisible()) << "the indicator stays while fetching";
    EXPECT_EQ(rig.navigator->topPage()->findChildren<FaqCard*>().size(), 2) << "the list stays";
    EXPECT_FALSE(rig.find("refreshButton")->isEnabled());
    rig.answerFaq({entry(0, "Nouvelle ?", "R")});
    EXPECT_FALSE(rig.find("refreshIndicator")->isVisible());
    // Looked up again, because the new answer replaces the cards and the old pointers may be gone.
    cards = rig.navigator->topPage()->findChildren<FaqCard*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(QStringLiteral("faqQuestion"))->text(), QStringLiteral("Nouvelle ?"));
}

TEST_F(HelpScreensTest, FaqWithNothingPublishedShowsTheEmptyMessageAndNoList) {
    HelpRig rig;
    rig.open(new FaqScreen(*rig.container));
    // An empty list is a successful answer, so it gets its own message and not the error.
    rig.answerFaq({});
    ASSERT_NE(rig.find<QLabel>("emptyMessage"), nullptr);
    EXPECT_EQ(rig.find<QLabel>("emptyMessage")->text(), translate("support.faq.empty"));
    EXPECT_TRUE(rig.navigator->topPage()->findChildren<FaqCard*>().isEmpty());
}

TEST_F(HelpScreensTest, CardsOpenOnTheirOwnShowPlainTextAndFollowTheLanguage) {
    HelpRig rig;
    rig.open(new FaqScreen(*rig.container));
    // The markup must appear letter by letter. If a label took it for rich text, the tags would
    // vanish and the image would be treated as one to load.
    rig.answerFaq({entry(0, "<b>Gras</b> ?", "<img src='http://x/y.png'>lien</a>", "¿Negrita?"),
                   entry(1, "Deux ?", "R2")});
    auto cards = rig.navigator->topPage()->findChildren<FaqCard*>();
    ASSERT_EQ(cards.size(), 2);
    auto* question = cards[0]->findChild<QLabel*>(QStringLiteral("faqQuestion"));
    auto* answer = cards[0]->findChild<QLabel*>(QStringLiteral("faqAnswer"));
    EXPECT_EQ(question->textFormat(), Qt::PlainText);
    EXPECT_EQ(answer->textFormat(), Qt::PlainText);
    EXPECT_EQ(question->text(), QStringLiteral("<b>Gras</b> ?"));
    EXPECT_FALSE(answer->isVisible()) << "cards start collapsed";
    EXPECT_TRUE(answer->textInteractionFlags() & Qt::TextSelectableByMouse);

    auto* icon = cards[0]->findChild<VectorIcon*>(QStringLiteral("faqExpandIcon"));
    // Checked before the click as well, so that gold afterwards proves a change.
    EXPECT_NE(icon->colour(), QColor(0xFFD4AF37));
    QTest::mouseClick(cards[0]->findChild<QWidget*>(QStringLiteral("faqHeader")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(answer->isVisible());
    EXPECT_EQ(icon->colour(), QColor(0xFFD4AF37)) << "gold when open";
    // The first card is open here and the second is not; after the next click both are, so opening
    // one does not close the other.
    EXPECT_FALSE(cards[1]->isExpanded()) << "cards open independently";
    QTest::mouseClick(cards[1]->findChild<QWidget*>(QStringLiteral("faqHeader")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(cards[0]->isExpanded());
    EXPECT_TRUE(cards[1]->isExpanded());

    Translator::instance().load(QStringLiteral("es"));
    settle();
    // The cards are fetched anew, as a change of language may rebuild them. The pointers taken
    // earlier are not used from here on.
    cards = rig.navigator->topPage()->findChildren<FaqCard*>();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(QStringLiteral("faqQuestion"))->text(), QStringLiteral("¿Negrita?"));
    EXPECT_EQ(cards[0]->findChild<QLabel*>(QStringLiteral("faqAnswer"))->text(),
              QStringLiteral("<img src='http://x/y.png'>lien</a>"))
        << "French answer behind a Spanish question";
    EXPECT_EQ(rig.find<QLabel>("screenTitle")->text(), translate("support.faq.title"));
}

TEST_F(HelpScreensTest, TheSendButtonWaitsForTheVersion) {
    HelpRig rig;
    rig.open(new SupportReportScreen(*rig.container, SupportReportKind::bug));
    auto* send = rig.find<QPushButton>("sendButton");
    EXPECT_FALSE(send->isEnabled());
    // At 28 characters the message is long enough, so the missing version is the only thing that
    // holds the report back.
    QTest::keyClicks(rig.find("messageField"), QStringLiteral("Le certificat ne s'ouvre pas"));
    QTest::mouseClick(send, Qt::LeftButton);
    settle();
    EXPECT_TRUE(rig.backend->bodies().empty());
    rig.knowVersion();
    // The same button becomes usable when the version arrives, without the form being opened
    // again.
    EXPECT_TRUE(send->isEnabled());
    EXPECT_NE(rig.find<QLabel>("attachedInfo")->text().indexOf(QStringLiteral("1.0.0+57")), -1);
    EXPECT_NE(rig.find<QLabel>("attachedInfo")->text().indexOf(QStringLiteral("macos")), -1);
}

// One round through the form: what the user enters, what the backend would answer, and what must
// follow. The status matters only when a request is made.
struct Attempt {
    const char* name;
    SupportReportKind kind;
    int stars;              // 0: none tapped
    QString typed;          // typed key by key
    QString pasted;         // put in at once
    int status;             // the backend's answer
    const char* errorKey;   // nullptr: sent
    std::string sentMessage; // "" and no request when nothing is sent
    bool requestMade;
};

TEST_F(HelpScreensTest, SendAttempts) {
    // Two spaces and 4,050 letters with a limit of 4,000. The field cuts this to two spaces and
    // 3,998 letters, and trimming then leaves 3,998, hence the limit minus two below. Trimming
    // before the cut would have left 4,000.
    const QString tooLong = QStringLiteral("  ") + QString(SupportReport::kMaxLength + 50, QLatin1Char('x'));
    const Attempt attempts[] = {
        {"feedback without a rating", SupportReportKind::feedback, 0, QStringLiteral("Tres pratique"), {}, 201,
         "support.report.error_rating", "", false},
        {"bug of nine characters", SupportReportKind::bug, 0, QStringLiteral("  123456789  "), {}, 201,
         "support.report.error_too_short", "", false},
        {"pasted text longer than allowed is cut to the limit and sent", SupportReportKind::bug, 0, {}, tooLong, 201,
         nullptr, std::string(SupportReport::kMaxLength - 2, 'x'), true},
        {"five stars and no message", SupportReportKind::feedback, 5, {}, {}, 201, nullptr, "", true},
        {"sent bug", SupportReportKind::bug, 0, QStringLiteral(" L'export plante "), {}, 201, nullptr, "L'export plante",
         true},
        {"invalid", SupportReportKind::bug, 0, QStringLiteral("L'export plante"), {}, 400, "support.report.error_invalid",
         "L'export plante", true},
        {"rate limited", SupportReportKind::feedback, 3, QStringLiteral("Bien"), {}, 429,
         "support.report.error_rate_limited", "Bien", true},
        {"failed", SupportReportKind::bug, 0, QStringLiteral("L'export plante"), {}, 500, "support.report.error_failed",
         "L'export plante", true},
        {"200 is not sent", SupportReportKind::bug, 0, QStringLiteral("L'export plante"), {}, 200,
         "support.report.error_failed", "L'export plante", true},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.name);
        // A new rig for each case, so requests, errors and open pages do not carry over to the
        // next.
        HelpRig rig;
        rig.backend->status = a.status;
        rig.knowVersion();
        QFuture<QVariant> closed = rig.open(new SupportReportScreen(*rig.container, a.kind));
        settle();
        if (a.stars > 0) rig.click(QStringLiteral("star%1").arg(a.stars).toLatin1().constData());
        auto* field = rig.find<QPlainTextEdit>("messageField");
        // Typing sends one key event per character, while the insertion below arrives as a single
        // change. The limit has to hold for the second as well.
        if (!a.typed.isEmpty()) QTest::keyClicks(field, a.typed);
        if (!a.pasted.isEmpty()) field->insertPlainText(a.pasted);
        rig.click("sendButton");
        ASSERT_TRUE(test::waitUntil([&] {
            // The order matters: once the form has closed, the top page is home, which has no
            // error label, and the second half would use a null pointer.
            return rig.navigator->depth() == 1 || !rig.find<QLabel>("errorText")->isHidden();
        })) << "neither closed nor an error";

        const auto bodies = rig.backend->bodies();
        // Zero requests shows that the form's own checks stopped the attempt before the backend
        // was asked.
        ASSERT_EQ(bodies.size(), a.requestMade ? 1u : 0u);
        if (a.requestMade) {
            const auto body = nlohmann::json::parse(bodies[0]);
            EXPECT_EQ(body["message"], a.sentMessage);
            EXPECT_EQ(body["kind"], wireName(a.kind));
            EXPECT_EQ(body["platform"], "macos");
            EXPECT_EQ(body["appVersion"], "1.0.0+57");
            EXPECT_EQ(body["locale"], "fr");
            if (a.kind == SupportReportKind::feedback) {
                EXPECT_EQ(body["rating"], a.stars);
            } else {
                // The key must be absent for a bug, not merely null or zero.
                EXPECT_FALSE(body.contains("rating"));
            }
        }
        if (a.errorKey == nullptr) {
            // The depth can change before the route's future is complete, and asking an unfinished
            // future for its result would block this thread.
            ASSERT_TRUE(test::waitUntil([&] { return closed.isFinished(); }));
            EXPECT_EQ(closed.result(), QVariant(true));
            ASSERT_NE(currentSnackBar(), nullptr);
            EXPECT_EQ(currentSnackBar()->findChild<QLabel*>()->text(), translate("support.report.sent"));
            // The form has closed, so the checks below, which use its widgets, apply only to
            // attempts that left it open.
            continue;
        }
        EXPECT_EQ(rig.navigator->depth(), 2) << "the form stays open";
        EXPECT_EQ(rig.find<QLabel>("errorText")->text(), translate(a.errorKey));
        // The form keeps what was typed and chosen, so the user can try again.
        EXPECT_EQ(field->toPlainText(), a.typed);
        // A bug form has no stars, so this is skipped there. No rating is read as 0, which is also
        // how the table writes it.
        if (auto* stars = rig.find<StarRating>("starRating")) {
            EXPECT_EQ(stars->rating().value_or(0), a.stars);
        }
        EXPECT_TRUE(rig.find("sendButton")->isVisible());
        EXPECT_TRUE(field->isEnabled());
    }
}

TEST_F(HelpScreensTest, AnErrorClearsOnlyOnAnAttemptThatPassesAndNothingReactsWhileSending) {
    HelpRig rig;
    rig.knowVersion();
    // Set before anything is sent, so that the form stays in its sending state until the rig is
    // destroyed.
    rig.backend->hold = true;
    rig.open(new SupportReportScreen(*rig.container, SupportReportKind::bug));
    auto* field = rig.find<QPlainTextEdit>("messageField");
    auto* error = rig.find<QLabel>("errorText");
    QTest::keyClicks(field, QStringLiteral("court"));
    rig.click("sendButton");
    EXPECT_FALSE(error->isHidden());
    // Now "court encore", twelve characters and long enough, yet the error remains: the text is
    // checked again only on the next attempt.
    QTest::keyClicks(field, QStringLiteral(" encore"));
    EXPECT_FALSE(error->isHidden()) << "typing does not clear it";
    QTest::keyClicks(field, QStringLiteral(" mais plus long"));
    rig.click("sendButton");
    EXPECT_TRUE(error->isHidden()) << "cleared when the checks pass";

    // While sending, nothing reacts.
    auto* screen = qobject_cast<SupportReportScreen*>(rig.navigator->topPage());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isSending());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(rig.find("sendButton")->isHidden());
    EXPECT_TRUE(rig.find("sendingIndicator")->isVisible());
    // The form changes to sending at once, but the request leaves in the background, so its
    // arrival has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return rig.backend->bodies().size() == 1; }));
    // Called directly, because the button is hidden by now and a click alone would not show that
    // send() itself refuses a second report.
    screen->send();
    rig.click("sendButton");
    // Gives a second request, if one had been started, time to reach the backend before the count.
    QTest::qWait(50);
    EXPECT_EQ(rig.backend->bodies().size(), 1u) << "one report at a time";
}

TEST_F(HelpScreensTest, AStarClearsTheRatingError) {
    HelpRig feedbackRig;
    feedbackRig.knowVersion();
    feedbackRig.open(new SupportReportScreen(*feedbackRig.container, SupportReportKind::feedback));
    // No star has been chosen, so the attempt stops at the rating check. An empty message is no
    // obstacle for feedback.
    feedbackRig.click("sendButton");
    auto* feedbackError = feedbackRig.find<QLabel>("errorText");
    EXPECT_EQ(feedbackError->text(), translate("support.report.error_rating"));
    // Choosing a star removes the error at once, unlike typing, which leaves a length error in
    // place.
    feedbackRig.click("star2");
    EXPECT_TRUE(feedbackError->isHidden()) << "a star clears the error";
    EXPECT_EQ(feedbackRig.find<StarRating>("starRating")->rating(), 2);
}

TEST_F(HelpScreensTest, StarsWhileSendingDoNotReact) {
    HelpRig rig;
    rig.knowVersion();
    rig.backend->hold = true;
    rig.open(new SupportReportScreen(*rig.container, SupportReportKind::feedback));
    rig.click("star4");
    auto* stars = rig.find<StarRating>("starRating");
    // A rating of 4 fills stars 1 to 4 and leaves the fifth empty.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(stars->isFilled(i), i <= 4);
    EXPECT_EQ(rig.find<QToolButton>("star3")->toolTip(), QStringLiteral("3/5"));
    rig.click("sendButton");
    // Makes sure the request is being held before the next click, so that the click falls within
    // the sending state.
    ASSERT_TRUE(test::waitUntil([&] { return rig.backend->bodies().size() == 1; }));
    // In a form that still reacted, this would lower the rating from 4 to 1.
    rig.click("star1");
    EXPECT_EQ(stars->rating(), 4) << "no change while sending";
    EXPECT_FALSE(stars->isAccepting());
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// The form against the stand-in, whose report route never answers: the
// report gives up after its time-out (shortened here) and the form shows the
// failed state, ready for another attempt.
TEST_F(HelpScreensTest, AHungReportRouteEndsInTheFailedError) {
    // Declared before the rig and so destroyed after it: the server is still there while the rig
    // finishes its background work.
    test::StandinProcess standin;
    standin.script({{"method", "POST"}, {"path", "/support/report"}, {"hang", true}});
    const std::string base = standin.baseUrl();
    const std::string token = standin.issueIdToken("hung-user");
    // This factory takes the place of the fake backend. It captures the address and the token by
    // value, so it does not depend on the local variables.
    HelpRig rig({390, 844}, [base, token] {
        return std::make_shared<SupportService>(
            std::make_shared<FixedCurrentUser>("hung-user", token), std::make_shared<net::CurlHttpClient>(),
            std::make_shared<net::BackendRequestBuilder>([base] { return base; },
                                                         [] { return std::optional<std::string>(); }),
            std::chrono::milliseconds(1000));
    });
    rig.knowVersion();
    rig.open(new SupportReportScreen(*rig.container, SupportReportKind::bug));
    QTest::keyClicks(rig.find("messageField"), QStringLiteral("Nothing happens after sending"));
    rig.click("sendButton");
    // Looked at straight after the click, well within the one second that the service waits.
    EXPECT_TRUE(rig.find("sendingIndicator")->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !rig.find<QLabel>("errorText")->isHidden(); }));
    EXPECT_EQ(rig.find<QLabel>("errorText")->text(), translate("support.report.error_failed"));
    // The failed attempt must not leave the form locked: the button can be used again.
    EXPECT_TRUE(rig.find("sendButton")->isEnabled());
    // Comes after the error has appeared, so the error is due to the time-out and not to an
    // answer. The single request shows that the form did not try again by itself.
    standin.release();
    EXPECT_EQ(standin.requests().size(), 1u);
}

} // namespace
} // namespace tw
