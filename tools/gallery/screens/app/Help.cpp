// The help screens: src/features/help/presentation.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/firebase/CurrentUser.h"
#include "features/help/data/FaqRepository.h"
#include "features/help/data/SupportService.h"
#include "features/help/presentation/FaqScreen.h"
#include "features/help/presentation/HelpProviders.h"
#include "features/help/presentation/HelpScreen.h"
#include "features/help/presentation/SupportReportScreen.h"

#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include <deque>

namespace tw::gallery {
namespace {

// Both maps go from a language code to a text. They are taken by value and moved, so the literals
// in sampleFaq() are not copied a second time here.
FaqEntry faqEntry(int position, std::map<std::string, std::string> questions, std::map<std::string, std::string> answers) {
    FaqEntry e;
    e.position = position;
    e.questions = std::move(questions);
    e.answers = std::move(answers);
    return e;
}

// Only the first entry has Spanish texts; the others stop at French and English, so a Spanish
// gallery meets entries without its language. The third question is long, and the last holds HTML
// tags, which shows whether the screen prints them as plain characters.
std::vector<FaqEntry> sampleFaq() {
    return {
        faqEntry(1,
                 {{"fr", "Comment notarier un fichier ?"}, {"en", "How do I notarise a file?"},
                  {"es", "¿Cómo notarizo un archivo?"}},
                 {{"fr", "Ouvrez le hub de notarisation, choisissez « Nouvelle notarisation », ajoutez vos fichiers et "
                         "choisissez un mot de passe d'archive. L'application chiffre l'archive, la signe et l'ancre "
                         "pour vous."},
                  {"en", "Open the notarisation hub, choose \"New notarisation\", add your files and choose an archive "
                         "password. The application encrypts the archive, signs it and anchors it for you."},
                  {"es", "Abra el centro de notarización, elija «Nueva notarización», añada sus archivos y elija una "
                         "contraseña de archivo. La aplicación cifra el archivo, lo firma y lo ancla por usted."}}),
        faqEntry(2,
                 {{"fr", "Combien de crédits coûte une preuve ?"}, {"en", "How many credits does a proof cost?"}},
                 {{"fr", "Une preuve coûte un crédit par tranche de 50 Mo de l'archive chiffrée, et au moins un crédit."},
                  {"en", "A proof costs one credit per 50 MB of the encrypted archive, and at least one credit."}}),
        faqEntry(3,
                 {{"fr", "J'ai perdu le mot de passe d'une archive : puis-je encore ouvrir ma preuve sur cet appareil ?"},
                  {"en", "I lost an archive's password: can I still open my proof on this device?"}},
                 {{"fr", "Oui : les mots de passe des archives restent dans le coffre-fort local de cet appareil."},
                  {"en", "Yes: archive passwords stay in this device's local vault."}}),
        faqEntry(4, {{"fr", "<b>Les réponses s'affichent-elles telles quelles ?</b>"},
                     {"en", "<b>Are answers shown as they are?</b>"}},
                 {{"fr", "Oui, <i>sans mise en forme</i>."}, {"en", "Yes, <i>without formatting</i>."}}),
    };
}

// The FAQ as the screen reads it: each fetch answers the next outcome in line,
// or stays pending until the scene ends.
struct FaqSource {
    // Pending is the one outcome whose future is not finished by next() itself.
    enum class Outcome { List, Empty, Fail, Pending };
    std::deque<Outcome> outcomes;
    // Keeps unanswered promises alive: destroying an unfinished QPromise cancels its future, and
    // the screen would leave its loading state.
    std::vector<std::shared_ptr<QPromise<std::vector<FaqEntry>>>> pending;

    // Takes one outcome off the line and turns it into a future. All but Pending are already
    // finished on return, with a result or an exception.
    QFuture<std::vector<FaqEntry>> next() {
        // Once the line is used up, further fetches stay pending, so an extra request cannot
        // replace the state being shown with new data or an error.
        const Outcome o = outcomes.empty() ? Outcome::Pending : outcomes.front();
        if (!outcomes.empty()) outcomes.pop_front();
        auto promise = std::make_shared<QPromise<std::vector<FaqEntry>>>();
        // A QPromise has to be started before results are added to it.
        promise->start();
        switch (o) {
        case Outcome::List: promise->addResult(sampleFaq()); break;
        case Outcome::Empty: promise->addResult(std::vector<FaqEntry>{}); break;
        case Outcome::Fail: promise->setException(std::make_exception_ptr(std::runtime_error("offline"))); break;
        // Returns early to step over the finish() below, which would end the future.
        case Outcome::Pending: pending.push_back(promise); return promise->future();
        }
        promise->finish();
        return promise->future();
    }
};

// The outcomes are copied into a new source for each scene, so a rebuilt scene starts again at the
// first. With List then Pending, the opening fetch shows the entries and the refresh after it
// never completes while the scene is up.
Builder faq(std::vector<FaqSource::Outcome> outcomes, std::function<void(QWidget*)> act = {}) {
    return [=](Scene& scene) -> QWidget* {
        auto source = std::make_shared<FaqSource>();
        source->outcomes.assign(outcomes.begin(), outcomes.end());
        scene.override(overrideWith(faqProvider, [source](Ref&) { return source->next(); }));
        // Finishes what is still pending without a result, so no future is left running when the
        // scene is taken down.
        scene.atEnd([source] {
            for (auto& p : source->pending) p->finish();
        });
        if (act) scene.afterShown(act);
        return new FaqScreen(scene.container());
    };
}

// findChild returns a single header; with an empty or failed list there is none, and nothing is
// clicked.
void openFirstCard(QWidget* screen) {
    if (auto* header = screen->findChild<QWidget*>(QStringLiteral("faqHeader"))) {
        QTest::mouseClick(header, Qt::LeftButton);
    }
}

// The scenes use designated initialisers, which C++ accepts only in declaration order, so moving a
// field breaks the calls in install(). The defaults describe an untouched bug report with a known
// version and a backend that would accept it.
struct ReportSetup {
    SupportReportKind kind = SupportReportKind::bug;
    bool versionKnown = true;
    int status = 201;
    bool hold = false;
    // 0 leaves the rating alone; otherwise the number picks the star to click.
    int stars = 0;
    QString message;
    bool send = false;
};

// Sets up the backend and the version first, then fills in and perhaps sends the form once the
// screen is shown.
Builder report(ReportSetup setup) {
    return [=](Scene& scene) -> QWidget* {
        auto backend = std::make_shared<FakeBackend>();
        backend->status = setup.status;
        backend->holdAll = setup.hold;
        scene.atEnd([backend] { backend->hold->release(); });
        // Each call of the factory makes a new service, but they share one backend, so the status
        // and the hold apply whichever service sends.
        scene.override(overrideWithValue(supportServiceFactoryProvider, SupportServiceFactory([backend] {
            return std::make_shared<SupportService>(
                std::make_shared<FixedCurrentUser>("gallery-user", "gallery-id-token"), backend,
                std::make_shared<net::BackendRequestBuilder>([] { return std::string("https://backend.example"); },
                                                             [] { return std::optional<std::string>(); }));
        })));
        auto version = std::make_shared<QPromise<QString>>();
        version->start();
        // Known means the future is complete before the screen asks for it. Otherwise it stays
        // open, and the form is seen still waiting for its version.
        if (setup.versionKnown) {
            version->addResult(QStringLiteral("1.0.0+57"));
            version->finish();
        }
        // Ends the future in the scene that left it open; where it has already finished, a second
        // finish() changes nothing. The capture also keeps the promise alive until then.
        scene.atEnd([version] { version->finish(); });
        scene.override(overrideWith(supportAppVersionProvider, [version](Ref&) { return version->future(); }));
        scene.afterShown([setup](QWidget* screen) {
            // Rating and text come before the send click, so that the form is judged and sent with
            // them. A rating of 4 looks for the widget named star4.
            if (setup.stars > 0) {
                QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("star%1").arg(setup.stars)), Qt::LeftButton);
            }
            if (!setup.message.isEmpty()) {
                screen->findChild<QPlainTextEdit*>(QStringLiteral("messageField"))->setPlainText(setup.message);
            }
            if (setup.send) {
                QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("sendButton")), Qt::LeftButton);
                // Time for the answer to come back and be shown. With a held backend none comes,
                // and the form is seen sending.
                QTest::qWait(100);
            }
        });
        return new SupportReportScreen(scene.container(), setup.kind);
    };
}

// The closure keeps the bare pointer, not a copy of the text, so pass a string literal or
// something else that lives as long as the gallery.
Builder help(const char* page) {
    return [=](Scene& scene) -> QWidget* {
        scene.override(overrideWithValue(helpDownloadPageProvider, QUrl(QString::fromLatin1(page))));
        return new HelpScreen(scene.container());
    };
}

void install(Gallery& g) {
    using O = FaqSource::Outcome;
    g.add("help_screen", "default", help("https://tarnwick.example/download"));
    g.add("help_screen", "without_download_page", help(""));

    g.add("faq_screen", "loading", faq({O::Pending}));
    g.add("faq_screen", "error", faq({O::Fail}));
    g.add("faq_screen", "empty", faq({O::Empty}));
    g.add("faq_screen", "list", faq({O::List}));
    g.add("faq_screen", "list_first_open", faq({O::List}, openFirstCard));
    // Two outcomes: the list answers the opening fetch, and the click on refresh gets the pending
    // one, so the entries are seen while a new fetch is under way.
    g.add("faq_screen", "refreshing", faq({O::List, O::Pending}, [](QWidget* screen) {
              QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("refreshButton")), Qt::LeftButton);
          }));

    const QString bugText = QStringLiteral("Le certificat PDF ne s'ouvre pas après l'ancrage.");
    g.add("support_report_screen", "bug", report({}));
    g.add("support_report_screen", "bug_before_version", report({.versionKnown = false}));
    // Nine characters, and the form is really submitted, so the picture shows how the screen
    // answers a short text.
    g.add("support_report_screen", "bug_too_short",
          report({.message = QStringLiteral("123456789"), .send = true}));
    g.add("support_report_screen", "bug_sending", report({.hold = true, .message = bugText, .send = true}));
    // This scene and the next two send the same text and differ only in the backend's status: 400,
    // 500 and 201.
    g.add("support_report_screen", "bug_invalid", report({.status = 400, .message = bugText, .send = true}));
    g.add("support_report_screen", "bug_failed", report({.status = 500, .message = bugText, .send = true}));
    g.add("support_report_screen", "bug_sent", report({.status = 201, .message = bugText, .send = true}));
    g.add("support_report_screen", "feedback", report({.kind = SupportReportKind::feedback}));
    g.add("support_report_screen", "feedback_without_rating",
          report({.kind = SupportReportKind::feedback, .message = QStringLiteral("Très pratique."), .send = true}));
    g.add("support_report_screen", "feedback_rated",
          report({.kind = SupportReportKind::feedback, .stars = 4, .message = QStringLiteral("Très pratique.")}));
    g.add("support_report_screen", "feedback_rate_limited",
          report({.kind = SupportReportKind::feedback, .status = 429, .stars = 4,
                  .message = QStringLiteral("Très pratique."), .send = true}));
    // Sent with a rating and no message, then held by the backend.
    g.add("support_report_screen", "feedback_sending",
          report({.kind = SupportReportKind::feedback, .hold = true, .stars = 5, .send = true}));
}

} // namespace
TW_GALLERY_SCREENS(help, install);
} // namespace tw::gallery
