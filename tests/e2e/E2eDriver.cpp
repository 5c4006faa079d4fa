// The end-to-end driver: loaded into the real host (TARNWICK_E2E_DRIVER, test
// builds only), it replaces device-owner authentication and the file dialog,
// then walks the road a new user takes through the running application's
// window, one function per step, finding widgets by object name and sending
// QTest events.
//
// A step whose screen is not built yet says so and ends the run as pending;
// the script decides which steps must have passed.

#include "core/firebase/auth/FirebaseAuth.h"
#include "core/net/CurlHttpClient.h"
#include "core/platform/Facilities.h"
#include "core/platform/PlatformRegistry.h"
#include "core/state/ProviderContainer.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/ui/Navigator.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "core/lifecycle/AppLifecycle.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingFormat.h"
#include "features/billing/BillingProviders.h"
#include "features/security/data/records/NotarisationModel.h"
#include "core/i18n/Translator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "features/security/presentation/audit/AuditScreens.h"
#include "features/security/presentation/audit/verifier/HashVerifierState.h"
#include "features/security/presentation/detail/NotarisationBundleDetail.h"
#include "features/security/presentation/hub/HubRecordListModel.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"
#include "features/security/presentation/notarise/overlays/NotarisationResultDialog.h"
#include "features/security/presentation/opening/ProofOpeningDialogs.h"
#include "features/security/presentation/proof/ProofCertificateRun.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/security/presentation/vault/LocalVaultScreen.h"
#include "features/security/presentation/vault/list/VaultArchiveList.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "features/onboarding/screens/OnboardingScreen.h"
#include "core/secrets/SecretStore.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/data/pqc/PqcService.h"
#include "core/crypto/Encoding.h"
#include <QTableWidget>
#include <QToolButton>
#include "features/web_constat/data/WebConstatProviders.h"
#include "features/web_constat/data/WebConstatService.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"
#include "features/web_constat/screens/ConstatWidgets.h"
#include "features/web_constat/screens/WebConstatDesktopLayout.h"
#include "features/web_constat/screens/WebConstatDetailScreen.h"
#include "features/web_constat/screens/WebConstatScreen.h"
#include "core/crypto/SecureRandom.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/data/WorkspaceRepository.h"
#include "features/workspace/presentation/WorkspaceRoutes.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/presentation/vault/WorkspaceVaultWidgets.h"
#include "main/MyApp.h"
#include "main/gate/AuthChecker.h"

#include <nlohmann/json.hpp>

#include <set>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QSet>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tw;
using json = nlohmann::json;

// A ceiling for the waits and not a delay: the polls return as soon as their condition holds, so a
// generous value costs time only when something has gone wrong.
constexpr int kScreenTimeoutMs = 20000;

// Flushes after each line, because standard output is buffered when it goes to a pipe or a file;
// without it the last lines before a crash would be lost, and with them the name of the step that
// was running.
void say(const std::string& line) {
    std::fprintf(stdout, "[E2E] %s\n", line.c_str());
    std::fflush(stdout);
}

// Device-owner authentication is the one facility replaced: PAM would need
// the machine account's password. It counts the prompts and approves them,
// or, while `approve` is off, answers as a user who dismissed the prompt: the
// unlock screen prompts by itself once shown, and the road wants to see it.
class ApprovingLocalAuth final : public platform::LocalAuthFacility {
public:
    bool isAvailable() const override { return true; }
    bool canCheckBiometrics() override { return false; }
    bool isDeviceSupported() override { return true; }
    // The count goes up before the answer is given, so a dismissed prompt counts as much as an
    // approved one. Steps use this to prove that a prompt appeared at all, by comparing with a
    // value taken earlier.
    bool authenticate(QWidget*, const platform::DeviceOwnerPromptTexts&) override {
        ++prompts;
        return approve;
    }
    // Only grows during a run. A step therefore saves the value first and then waits for a larger
    // one, or checks that it stayed equal; the absolute number says nothing, as it depends on the
    // steps already walked.
    std::atomic<int> prompts{0};
    // Stays as the last step left it. A relock turns it off so that the unlock screen stays in
    // view, and the steps that need an approval afterwards have to turn it on again themselves.
    std::atomic<bool> approve{true};
};
// Lives at file scope because the registry is handed its address, while the steps read and change
// the very same object to steer the prompts.
ApprovingLocalAuth localAuth;

// The file dialog's replacement: it answers the files the road wrote, once.
class ScriptedFilePicker final : public platform::FilePickerFacility {
public:
    bool isAvailable() const override { return true; }
    // Answers once and empties itself, so a dialog opened without having been prepared gets an
    // empty list, as if the user had cancelled. When the caller accepts one file, mid(0, 1) passes
    // on the first path; on an empty list it gives an empty list too.
    QStringList pickFiles(QWidget*, const QString&, const QStringList&, bool allowMultiple) override {
        ++calls;
        QStringList answer = allowMultiple ? next : next.mid(0, 1);
        next.clear();
        return answer;
    }
    QStringList next;
    // Counts the openings, whatever was answered, so that a step can tell "the dialog did not
    // open" from "the dialog opened but its files were not taken".
    int calls = 0;
};
ScriptedFilePicker filePicker;

// The folder and save dialogs' replacement: it answers the path the road set.
class ScriptedFileSelector final : public platform::FileSelectorFacility {
public:
    bool isAvailable() const override { return true; }
    // Shares its prepared answer with the save dialog below: whichever of the two opens first
    // consumes the path. A step must therefore set the path just before the click that opens the
    // dialog it means.
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return take(); }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString& suggestedName,
                                          const QStringList&) override {
        // Kept after the answer has been given, so that a step can check the file name the
        // application proposed, although the road saves under a path of its own.
        suggested = suggestedName;
        return take();
    }
    std::optional<QString> next;
    QString suggested;

private:
    // Copies the answer before resetting it, which makes a prepared path good for a single dialog.
    // With nothing prepared the result is an empty optional, the answer of a cancelled dialog.
    std::optional<QString> take() {
        std::optional<QString> answer = next;
        next.reset();
        return answer;
    }
};
ScriptedFileSelector fileSelector;

// The system viewer's replacement: it keeps the address it was asked to open.
class RecordingUrlLauncher final : public platform::UrlLauncherFacility {
public:
    bool isAvailable() const override { return true; }
    // Claims success without opening anything. Only the latest address is held, and it outlives
    // the step that caused it, so a step that waits for a new address clears this one first.
    bool openUrl(const QUrl& url) override {
        opened = url;
        return true;
    }
    QUrl opened;
};
RecordingUrlLauncher urlLauncher;

// Ends the run as failed. It is a type of its own beside StepPending so that walk can give the two
// different exit codes, although both are runtime errors.
struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Ends the run without failing it. walk must catch this type before the general std::exception
// handler, which would otherwise take it and report a failure.
struct StepPending : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws instead of returning a flag, so that a step stops at its first broken expectation. The
// message is an ordinary argument and is built on every call, even when the condition holds; an
// expression in it must therefore be valid in the good case too, which is why several callers test
// a pointer again inside the message.
void check(bool ok, const std::string& what) {
    if (!ok) throw StepFailure(what);
}

// What the road carries from one step to the next.
struct Road {
    // The top-level window, used for whatever is not inside the current screen: resizing,
    // minimising, and finding dialogs and panels drawn over the page.
    QWidget* window = nullptr;
    MyApp* app = nullptr;
    std::string standin;
    // The account the road is acting as. The address and the number change when a step signs up
    // another account, so a step that means to come back saves a copy of the whole Road first and
    // hands it to signBackIn.
    std::string email = "camille.e2e@example.fr";
    std::string password = "Correct-Horse-42!";
    // Held in international form. The sign-up turns it into the national form a user types, and
    // the code lookup encodes its plus sign, so both rely on the +33 prefix.
    std::string phone = "+33612345678";
    std::string uid;
    // Twelve words joined by single spaces, read off the screen for a generated phrase. Importing
    // another phrase does not change this field.
    std::string phrase;
    std::string proofTitle = "Constat de degat des eaux"; // typed: QTest types ASCII only
    std::string proofHash;
    std::string renamedTitle = "Constat renomme apres expertise";
    // One password for the notarised archive, the web capture and the share into a workspace, so
    // that any later step can open what an earlier one sealed.
    std::string archivePassword = "coffre-e2e-42";
    std::string shownTxid; // as the result dialog showed it
    std::string capturedHash; // the sealed web capture

    ProviderContainer& container() const { return app->container(); }

    // The screen the user sees: the top route, or the gate's screen when the gate is on top.
    QWidget* visibleScreen() const {
        QWidget* top = app->navigator().topPage();
        if (top == &app->gate()) return app->gate().currentScreen();
        return top;
    }
    // Gives a readable word when no screen is up, so that failure messages can be built in that
    // state as well.
    QString visibleName() const {
        QWidget* s = visibleScreen();
        return s != nullptr ? s->objectName() : QStringLiteral("(none)");
    }
    // Polls because routes are swapped and shown through the event loop, not at the moment of the
    // click. The name alone is not enough: the screen must also be visible, or a page that is
    // built but still hidden would pass. On a timeout the message names the screen that is up
    // instead.
    void expectScreen(const char* name, int timeoutMs = kScreenTimeoutMs) const {
        const QString wanted = QString::fromLatin1(name);
        const bool shown = QTest::qWaitFor(
            [&] {
                QWidget* s = visibleScreen();
                return s != nullptr && s->objectName() == wanted && s->isVisible();
            },
            timeoutMs);
        check(shown, std::string("expected ") + name + ", the user sees " + visibleName().toStdString());
    }
    // A widget of the visible screen by object name; null when absent.
    template <typename W = QWidget>
    W* find(const char* objectName) const {
        // Looks below the visible screen only, and returns hidden or disabled widgets too. Use
        // waitFor when the user must be able to reach the widget; dialogs drawn over the screen
        // are not found here at all.
        QWidget* s = visibleScreen();
        return s != nullptr ? s->findChild<W*>(QString::fromLatin1(objectName)) : nullptr;
    }
    // The title the user reads: shown, translated (never a key).
    QString title() const {
        QLabel* label = nullptr;
        if (QWidget* s = visibleScreen()) {
            // Screens stack pages; the title is the one on the page shown.
            for (QLabel* candidate : s->findChildren<QLabel*>(QStringLiteral("title"))) {
                if (candidate->isVisible()) {
                    label = candidate;
                    break;
                }
            }
        }
        check(label != nullptr, "no title on " + visibleName().toStdString());
        // A text without a translation would show as its key, and these keys begin with "ui.".
        // That makes the prefix a usable sign that the title was not translated. The label is
        // known to exist here, because the check above has already thrown otherwise.
        check(!label->text().isEmpty() && !label->text().startsWith(QStringLiteral("ui.")),
              "untranslated title: " + label->text().toStdString());
        return label->text();
    }
    // The screen is shown and titled; says what the user reads.
    void expectTitledScreen(const char* name) const {
        expectScreen(name);
        say(std::string(name) + " shows \"" + title().toStdString() + "\"");
    }
    // A widget of the visible screen that the user can reach (shown and enabled), once it is.
    template <typename W = QWidget>
    W* waitFor(const char* objectName, int timeoutMs = kScreenTimeoutMs) const {
        // The lookup is repeated at each poll, because the widget may not exist yet or may be
        // replaced while the screen builds. The pointer returned is the one from the last poll;
        // after further events a screen that rebuilds its content may have destroyed it, so
        // callers use it at once.
        W* widget = nullptr;
        const bool usable = QTest::qWaitFor(
            [&] {
                widget = find<W>(objectName);
                return widget != nullptr && widget->isVisible() && widget->isEnabled();
            },
            timeoutMs);
        check(usable, std::string("no usable ") + objectName + " on " + visibleName().toStdString());
        return widget;
    }
    // Adds to what the field holds at the cursor and does not clear it, so steps rely on fields
    // that start empty or select the old text first. Focus comes before the keys, as it does for a
    // user who clicks into the field.
    void type(const char* objectName, const std::string& text) const {
        QWidget* field = waitFor(objectName);
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    // The six code boxes, one digit each as a user types them.
    void typeCode(const std::string& code) const {
        // Boxes are named from zero: for "482913", codeBox0 gets "4" and codeBox5 gets "3". The
        // length is checked first, since a shorter code would leave boxes empty and the step would
        // fail later with a less telling message.
        check(code.size() == 6, "the stand-in's code is not six digits: " + code);
        for (std::size_t i = 0; i < code.size(); ++i) {
            type(("codeBox" + std::to_string(i)).c_str(), code.substr(i, 1));
        }
    }
    // Checked beforehand because Qt drops mouse events for disabled widgets: the click would do
    // nothing and the step would fail much later, at a wait that does not name the button.
    void click(QWidget* widget, const std::string& what) const {
        check(widget != nullptr && widget->isVisible() && widget->isEnabled(), what + " cannot be clicked");
        // The event is sent straight to the given widget, at its centre. Whatever is drawn over
        // that point does not intercept it, so visibility and enabled state are the conditions
        // checked here.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // The stand-in's test controls.
    json control(const std::string& method, const std::string& path, const json& body = json()) const {
        // The request is sent and awaited in place, on the interface's own thread, so the
        // application processes no events until the answer comes. This suits short control calls,
        // and the ten-second limit bounds the pause.
        net::CurlHttpClient http;
        net::HttpRequest request;
        request.method = method;
        request.url = standin + path;
        request.timeout = std::chrono::seconds(10);
        // A null body means "send none", which is what the default argument gives. An object is
        // sent as JSON with its content type.
        if (!body.is_null()) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = body.dump();
        }
        const net::HttpResponse response = http.send(request);
        // Integer division accepts the whole success range: 200 and 204 both give 2, while 302
        // gives 3 and fails.
        check(response.status / 100 == 2, method + " " + path + " answered " + std::to_string(response.status));
        // An answer without a body becomes a null value and not a parse error, so a control that
        // returns nothing can share this function with those that are read.
        return response.body.empty() ? json() : json::parse(response.body);
    }
    std::string lastSmsCode() const {
        // The plus sign is written as %2B, because a bare plus in a query string is read as a
        // space. The rest of the number follows from its second character. Ask only once the
        // screen shows that a code was sent, or the server has none to give, or still gives an
        // earlier one.
        return control("GET", "/__standin/mfa/last-code?phoneNumber=%2B" + phone.substr(1))["code"].get<std::string>();
    }
};

// ---- The steps, in the order a new user meets them.

void startShowsLogin(Road& road) {
    road.expectScreen("LoginScreen");
    say("login screen shows \"" + road.title().toStdString() + "\"");
}

// Login screen -> sign-up screen, with a French mobile number typed as a French user does.
void signUp(Road& road) {
    road.click(road.waitFor("signUpLink"), "the sign-up link");
    road.expectTitledScreen("SignUpScreen");
    road.type("emailField", road.email);
    road.type("passwordField", road.password);
    road.type("confirmationField", road.password);
    auto* country = road.find<QComboBox>("countrySelector");
    // The number is typed without its country prefix, so the preset country is what gives it its
    // meaning. With another country selected, the code would go to a different number.
    check(country != nullptr && country->currentData().toString() == QStringLiteral("FR"),
          "the sign-up does not offer France first");
    // Drops the three characters "+33" and puts the national 0 in front, so +33612… is typed as
    // 0612…. This holds for French numbers only.
    road.type("phoneNumber", "0" + road.phone.substr(3));
    road.click(road.waitFor("signUpButton"), "the sign-up button");
    road.expectTitledScreen("MfaEnrollmentScreen");
    // Asks the authentication state and not the screen who is signed in, because the enrolment
    // screen could be up for another account. The uid is taken from the same answer.
    const auto user = road.container().read(firebaseAuthProvider)->currentUser();
    check(user && user->email == road.email, "the account signed in is not the one created");
    road.uid = user->uid;
}

// The address is verified first (the link in the mail is followed through the
// stand-in), then the code the stand-in "sent" goes into the boxes.
void enrolSecondFactor(Road& road) {
    // Searched inside the enrolment screen: the verification is a page of it and not a route of
    // its own, which is why expectScreen is not used for it.
    auto* emailScreen = road.find("EmailVerificationScreen");
    check(emailScreen != nullptr && emailScreen->isVisible(), "the enrolment does not ask to verify the address first");
    // The address must be marked verified before the button is pressed, since the button makes the
    // application look at that state. In the reverse order the enrolment would stay on this page.
    road.control("POST", "/__standin/auth/accounts/" + road.uid, {{"emailVerified", true}});
    road.click(road.waitFor("checkButton"), "the \"I have verified\" button");
    // The number typed at sign-up is sent without a tap.
    auto* codePage = road.waitFor("code_verification");
    say("the code step shows \"" + codePage->findChild<QLabel*>(QStringLiteral("codeTitle"))->text().toStdString() + "\"");
    road.typeCode(road.lastSmsCode());
    road.expectTitledScreen("SovereignSetupScreen");
}

// Generation (the words as the screen shows them), then the quiz; `next` is
// the screen the finished quiz leads to.
void writeDownPhrase(Road& road, const char* next) {
    // Takes the next screen as an argument because it depends on the device: the first account
    // goes on to the onboarding, while a later account on the same device arrives at the home.
    road.click(road.waitFor("continueButton"), "the identity set-up's continue button");
    road.expectTitledScreen("SeedGenerationScreen");
    std::vector<std::string> words;
    // Cells are numbered from 1 and the vector from 0, so word n ends up at words[n - 1]. Each
    // word is read from the visible label, which proves that the user can copy it, and not from
    // the stored phrase.
    for (int i = 1; i <= 12; ++i) {
        QWidget* cell = road.find(("wordCell" + std::to_string(i)).c_str());
        auto* word = cell != nullptr ? cell->findChild<QLabel*>(QStringLiteral("word")) : nullptr;
        check(word != nullptr && word->isVisible(), "word " + std::to_string(i) + " is not shown");
        words.push_back(word->text().toStdString());
    }
    check(road.find(("wordCell13")) == nullptr, "more than twelve words are shown");
    // Empties the field first, because the road may still hold the phrase of another account. The
    // words are then joined by single spaces, the form in which the stored phrase is compared
    // later.
    road.phrase.clear();
    for (const std::string& w : words) road.phrase += (road.phrase.empty() ? "" : " ") + w;
    road.click(road.waitFor("writtenButton"), "the \"written down\" button");
    road.expectTitledScreen("SeedVerificationScreen");
    int asked = 0;
    // The quiz decides which words it asks, so all twelve positions are tried and those without a
    // question are skipped. An answer chip is named after its position and its word: for position
    // 3 it is "chip3_" followed by words[2].
    for (int position = 1; position <= 12; ++position) {
        if (road.find(("question" + std::to_string(position)).c_str()) == nullptr) continue;
        ++asked;
        const std::string chip = "chip" + std::to_string(position) + "_" + words[static_cast<std::size_t>(position - 1)];
        road.click(road.waitFor(chip.c_str()), "the answer to word " + std::to_string(position));
    }
    // Counted so that a quiz which asks nothing cannot pass simply because the loop found nothing
    // to answer.
    check(asked == 3, "the quiz asks " + std::to_string(asked) + " words, not three");
    road.click(road.waitFor("finishButton"), "the quiz's finish button");
    road.expectTitledScreen(next);
}

void createPhrase(Road& road) { writeDownPhrase(road, "OnboardingScreen"); }

void phraseStoredUnderUserKey(Road& road) {
    // Reads through the application's own storage service, hence decrypted, and under the key made
    // from the uid. Together with the look at the raw file below, this shows that the phrase can
    // be read back but does not lie there as text.
    auto storage = road.container().read(secureStorageServiceProvider);
    const auto stored = storage->readSecureData(SovereignIdentityService::storageKeyFor(road.uid));
    check(stored && *stored == road.phrase, "the phrase is not stored under the user's key");
    // On disk the box holds it encrypted only.
    const QString box = QDir(qEnvironmentVariable("TARNWICK_DOCUMENTS_DIR",
                                                  QDir::homePath() + QStringLiteral("/Documents/Tarnwick")))
                            .filePath(QStringLiteral("tarnwick_secure_vault.twbox"));
    QFile file(box);
    // The opening is checked before the content, because an unreadable file would give empty
    // bytes, and empty bytes never contain the phrase: the check below would pass without having
    // looked at anything.
    check(file.open(QIODevice::ReadOnly), "no box file at " + box.toStdString());
    const QByteArray bytes = file.readAll();
    check(!bytes.contains(QByteArray::fromStdString(road.phrase)), "the phrase is in the box file in clear");
}

// --- home road (onboarding, home's catch-up, every entry and tile): begin ---
// The real pages: a role and a need, the commitment that moves on by
// itself, then the start with a notarisation, which the home turns into
// the new-notarisation screen once.
void finishOnboarding(Road& road) {
    // Finds the onboarding again at each call and throws when it is gone, so that leaving too
    // early is reported as such and not as a wrong page number.
    const auto page = [&] {
        auto* screen = qobject_cast<OnboardingScreen*>(road.visibleScreen());
        check(screen != nullptr, "the onboarding is gone: the user sees " + road.visibleName().toStdString());
        return screen->currentPage();
    };
    // Moves on by exactly one page and checks both ends: that the step really starts on `from`,
    // and that `from + 1` follows. A page added, removed or skipped is then reported at the place
    // where the order first differs.
    const auto next = [&](int from) {
        check(page() == from, "the onboarding is on page " + std::to_string(page()) + ", not " + std::to_string(from));
        road.click(road.waitFor("onboardingNext"), "Next on page " + std::to_string(from));
        check(QTest::qWaitFor([&] { return page() == from + 1; }, kScreenTimeoutMs), "Next left page " + std::to_string(from));
    };
    road.title();
    next(0);
    road.click(road.waitFor("onboardingNext"), "Next without a role");
    // Read straight after the click, without a wait: without a role the page must not change. The
    // same button works once a role has been chosen, so the refusal comes from the missing choice.
    check(page() == 1, "Next moved on without a role");
    road.click(road.waitFor("choice_legal"), "the legal role");
    next(1);
    road.click(road.waitFor("choice_evidence"), "the evidence need");
    next(2);
    next(3);
    // Arrives on page 5, the commitment. Choosing an entry there moves on to page 6 without Next,
    // so the sequence resumes with next(6) and ends on page 8, where the start button is.
    next(4);
    road.click(road.waitFor("commitment_high"), "the high commitment");
    check(QTest::qWaitFor([&] { return page() == 6; }, kScreenTimeoutMs), "the commitment did not move on");
    next(6);
    next(7);
    road.title();
    road.click(road.waitFor("readyStart"), "the start-with-a-notarisation button");
    road.expectScreen("NewNotarisationScreen");
    // The home is the bottom route and counts as 1. A depth of 3 would mean that the
    // new-notarisation screen had been opened twice.
    check(road.app->navigator().depth() == 2, "the new-notarisation screen is not the one route above the home");
    // The wish to start with a notarisation is stored under this key until the home acts on it. If
    // the entry stayed, the home could open the screen again at a later visit.
    check(!road.container().read(credentialStoreProvider)->read("pending_first_action").has_value(),
          "the pending first action is still stored");
    check(road.app->navigator().pop(), "the new-notarisation screen cannot be left");
    road.expectScreen("HomeScreen");
}
// --- home road: end ---

void homeShowsSidebar(Road& road) {
    auto* sidebar = road.find<DesktopSidebar>("DesktopSidebar");
    check(sidebar != nullptr && sidebar->isVisible(), "the home shows no sidebar at 1280 wide");
    // Checked together with the address below: the entry proves that the sidebar knows where it
    // is, the address that it belongs to the account just created.
    check(sidebar->selectedIndex() == DesktopSidebar::Home, "the sidebar's home entry is not selected");
    auto* email = sidebar->findChild<QLabel*>(QStringLiteral("sidebarEmail"));
    // Compared through the tooltip, which carries the whole address.
    check(email != nullptr && email->toolTip() == QString::fromStdString(road.email), "the sidebar shows another user");
}

void sidebarOpensHub(Road& road) {
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_1")), "entry 1");
    road.expectScreen("NotarisationHubScreen");
    // The gate is the bottom route, so 2 means that the hub lies directly on it and nothing from
    // the onboarding is left between them.
    check(road.app->navigator().depth() == 2, "the hub is not the one route above the gate");
}

// The hub's "new proof" button opens the new-notarisation screen over it.
void hubOpensNewNotarisation(Road& road) {
    road.click(road.waitFor("newProofButton"), "the hub's new-proof button");
    road.expectScreen("NewNotarisationScreen");
    check(road.app->navigator().depth() == 3, "the new-notarisation screen is not stacked over the hub");
    // This screen names its heading "screenTitle", so the shared title check, which looks for
    // "title", cannot be used; the same two conditions are therefore repeated here.
    auto* title = road.find<QLabel>("screenTitle");
    check(title != nullptr && !title->text().isEmpty() && !title->text().startsWith(QStringLiteral("ui.")),
          "the new-notarisation screen has no translated title");
    say("NewNotarisationScreen shows \"" + title->text().toStdString() + "\"");
}

// Two small files the road writes, answered by the dialog's replacement.
void pickTwoFiles(Road& road) {
    // The folder outlives this step: the extraction, the hash verifier and the workspace sheet all
    // compare their results with these files, so later steps must leave them as they are.
    const QDir folder(QDir::homePath() + QStringLiteral("/e2e-evidence"));
    check(folder.mkpath(QStringLiteral(".")), "cannot make the folder of the files to notarise");
    QStringList paths;
    for (const auto& [name, contents] : {std::pair{"constat.txt", "Dégât constaté le matin, cuisine."},
                                         std::pair{"releve.csv", "pièce;surface\ncuisine;12\n"}}) {
        // Opened inside the loop, so each file is closed and fully on disk at the end of its turn,
        // before the application reads it. The contents hold accented letters and line breaks,
        // which makes a conversion on the way visible in the later byte comparisons.
        QFile file(folder.filePath(QString::fromLatin1(name)));
        check(file.open(QIODevice::WriteOnly) && file.write(contents) > 0, std::string("cannot write ") + name);
        paths << file.fileName();
    }
    // Prepared before the click, because the import zone asks for the files during the click
    // itself. The count taken next to it shows afterwards that exactly one dialog was opened.
    filePicker.next = paths;
    const int before = filePicker.calls;
    road.click(road.waitFor("importZone"), "the import zone");
    check(filePicker.calls == before + 1, "the import zone did not open the file dialog");
    check(QTest::qWaitFor([&] { return road.find<QWidget>("fileRows") && road.find<QWidget>("fileRows")->isVisible(); },
                          kScreenTimeoutMs),
          "the picked files are not listed");
    QStringList shown;
    for (QLabel* name : road.find<QWidget>("fileRows")->findChildren<QLabel*>(QStringLiteral("fileName"))) {
        // The name is read from the tooltip, which holds it whole. The comparison below also fixes
        // the order: rows must appear in the order in which the files were picked.
        shown << name->toolTip();
    }
    check(shown == QStringList({QStringLiteral("constat.txt"), QStringLiteral("releve.csv")}),
          "the files listed are " + shown.join(QStringLiteral(", ")).toStdString());
    auto* proofOnly = road.find<QRadioButton>("proofOnlyOption");
    check(proofOnly != nullptr && proofOnly->isChecked(), "proof only is not the anchoring chosen");
    // The stand-in's starting profile holds 10 credits; two small files cost 1.
    road.waitFor("startButton");
    say("the cost card shows \"" + road.find<QLabel>("costValue")->text().toStdString() + "\"");
}

// The time-stamp comes later (one "pending" answer), for the catch-up to fetch.
void notariseProofOnly(Road& road) {
    road.type("titleField", road.proofTitle);
    road.type("passwordField", road.archivePassword);
    // Set before the start, because the time-stamp is asked for during the notarisation. With one
    // pending answer the proof is anchored without a stamp, which a later step needs in order to
    // see the catch-up add it.
    road.control("PUT", "/__standin/timestamps", {{"pendingPolls", 1}});
    road.click(road.waitFor("startButton"), "the start button");
    QDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // The dialog is looked up at every poll, as it is created only when the work is over.
            // The wait is far longer than for a screen change, since the whole notarisation runs
            // behind this one click.
            dialog = road.find<QDialog>("notarisationResultDialog");
            return dialog != nullptr && dialog->isVisible();
        },
        90000);
    // The warning label is tested for null inside the message, because the message is built even
    // when the dialog did appear.
    check(shown, "no result dialog; the screen shows: " +
                     (road.find<QLabel>("costWarning") ? road.find<QLabel>("costWarning")->text().toStdString() : ""));
    auto* result = qobject_cast<NotarisationResultDialog*>(dialog);
    // A dialog also appears when the result is only a draft, so its presence is not yet a success.
    check(result != nullptr && !result->isDraft(), "the result dialog announces a draft");
    auto* txid = dialog->findChild<QLabel*>(QStringLiteral("resultTxid"));
    // The whole identifier is taken from the label's "fullText" property and not from the text on
    // show. It is compared later with the stored proof and typed into the public audit, where a
    // shortened form would not do.
    road.shownTxid = txid != nullptr ? txid->property("fullText").toString().toStdString() : std::string();
    check(!road.shownTxid.empty(), "the result dialog shows no transaction");
    say("the result dialog shows \"" + dialog->findChild<QLabel*>(QStringLiteral("resultTitle"))->text().toStdString() +
        "\"");
}

void resultClosesToHub(Road& road) {
    auto* dialog = road.find<NotarisationResultDialog>("notarisationResultDialog");
    check(dialog != nullptr, "the result dialog is gone");
    road.click(dialog->doneButton(), "the result dialog's done button");
    road.expectScreen("NotarisationHubScreen");
    // Back to two routes: the new-notarisation screen was removed together with its dialog, so
    // going back from the hub leads home and not to a finished form.
    check(road.app->navigator().depth() == 2, "the new-notarisation screen is still stacked");
}

// Anchored at once, time-stamped after the catch-up, and known to the stand-in as such.
void proofAnchoredInLocalList(Road& road) {
    auto list = road.container().read(localNotarisationsProvider);
    // Exactly one entry, as this is the account's first proof. Later steps rely on it when they
    // take the front element without searching.
    check(QTest::qWaitFor([&] { return list->state()->size() == 1; }, kScreenTimeoutMs),
          "the local list holds " + std::to_string(list->state()->size()) + " proofs, not one");
    // A copy and not a reference: the catch-up below replaces the list's content, and the values
    // from before it are needed for the comparison afterwards.
    const NotarisationModel anchored = list->state()->front();
    check(anchored.title == road.proofTitle, "the listed proof is titled " + anchored.title);
    check(anchored.anchoringType == AnchoringType::proofOnly, "the listed proof is not proof only");
    check(anchored.txid && *anchored.txid == road.shownTxid, "the listed proof is not the anchoring shown");
    // Follows from the pending answer arranged earlier. A stamp already present here would make
    // the rest of the step prove nothing.
    check(anchored.timestampStatus != std::optional<std::string>("ok"), "the time-stamp came before the catch-up");
    // From here on the fingerprint identifies the proof for the remaining steps, and in the second
    // run through the hand-off file.
    road.proofHash = anchored.fileHash;
    // --- home road: begin --- the home catches up: back home, each crossing of 1024 wide runs it again.
    road.find<DesktopSidebar>("DesktopSidebar")->navigate(DesktopSidebar::Home);
    road.expectScreen("HomeScreen");
    const QSize wide = road.window->size();
    // The widths go to 800, back to the full width, then to 800 again, so each turn crosses the
    // layout limit and starts one more catch-up. The loop ends early once the stamp is there;
    // after three turns the check further down decides.
    for (int i = 0; i < 3 && list->state()->front().timestampStatus != std::optional<std::string>("ok"); ++i) {
        road.window->resize(i % 2 == 0 ? 800 : wide.width(), wide.height());
        (void)QTest::qWaitFor(
            [&] { return list->state()->front().timestampStatus == std::optional<std::string>("ok"); }, 5000);
    }
    // Restored whatever the loop did, because it may have stopped at the narrow width, where the
    // sidebar used below does not exist.
    road.window->resize(wide);
    road.expectScreen("HomeScreen");
    // Gives the wide layout time to come back before its sidebar is looked up and used without a
    // null check.
    QTest::qWait(200);
    road.find<DesktopSidebar>("DesktopSidebar")->navigate(DesktopSidebar::Hub);
    road.expectScreen("NotarisationHubScreen");
    // --- home road: end ---
    const NotarisationModel stamped = list->state()->front();
    check(stamped.timestampStatus == std::optional<std::string>("ok") && stamped.tsSignatureB64 &&
              !stamped.tsSignatureB64->empty(),
          "the proof has no time-stamp after the catch-up");
    // The catch-up may add the time-stamp but must not anchor a second time: a new transaction
    // would leave the one the user was shown pointing at something else.
    check(stamped.txid == anchored.txid, "the catch-up changed the transaction");
    // Compares with the server's own record, so that a list which merely marks itself as stamped
    // does not pass.
    const json known = road.control("GET", "/__standin/anchors/" + road.proofHash);
    check(known["txid"] == *anchored.txid && known["uid"] == road.uid && known["anchoringType"] == "proofOnly" &&
              known["timestampStatus"] == "ok",
          "the stand-in knows the proof as " + known.dump());
}

void proofInHubList(Road& road) {
    road.expectScreen("NotarisationHubScreen");
    QListView* records = road.find<QListView>("recordList");
    check(records != nullptr, "the hub has no record list");
    // Asks the view for its model at every poll, in case the hub sets another one while loading.
    // The fingerprint identifies the row, and the draft role shows that it is listed as anchored.
    const auto shows = [&] {
        QAbstractItemModel* model = records->model();
        return records->isVisible() && model != nullptr && model->rowCount() == 1 &&
               model->index(0, 0).data(HubRecordListModel::FileHashRole).toString().toStdString() == road.proofHash &&
               !model->index(0, 0).data(HubRecordListModel::IsDraftRole).toBool();
    };
    check(QTest::qWaitFor(shows, kScreenTimeoutMs), "the hub does not list the anchored proof");
    check(records->model()->index(0, 0).data(HubRecordListModel::TitleRole).toString().toStdString() == road.proofTitle,
          "the hub lists the proof under another title");
}

// The proof's detail, opened from its row in the hub.
NotarisationBundleDetail* shownDetail(Road& road) {
    // Searches the whole window, because the detail sits in a panel over the hub. Hidden instances
    // are passed over, as one may still exist after closing; a null result therefore means "not
    // open", and the steps that close the detail wait for just that.
    for (auto* detail : road.window->findChildren<NotarisationBundleDetail*>()) {
        if (detail->isVisible()) return detail;
    }
    return nullptr;
}

NotarisationBundleDetail* openDetailFromHub(Road& road) {
    road.expectScreen("NotarisationHubScreen");
    QListView* records = road.find<QListView>("recordList");
    // One row is required, so that row 0 can be clicked without a search for the fingerprint.
    check(records != nullptr && records->model() != nullptr && records->model()->rowCount() == 1,
          "the hub does not list the proof");
    const QRect row = records->visualRect(records->model()->index(0, 0));
    // The click goes to the viewport: item views take their mouse events there, and visualRect
    // gives the row in the viewport's coordinates.
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {}, row.center());
    NotarisationBundleDetail* detail = nullptr;
    // The pointer is assigned inside the condition, so the function returns the instance that
    // ended the wait.
    check(QTest::qWaitFor([&] { return (detail = shownDetail(road)) != nullptr; }, kScreenTimeoutMs),
          "the proof's detail did not open");
    return detail;
}

void hubOpensProofDetail(Road& road) {
    NotarisationBundleDetail* detail = openDetailFromHub(road);
    auto* status = detail->findChild<QLabel*>(QStringLiteral("statusTitle"));
    // Compared with the translation of the key and not with a fixed text, so the check holds in
    // whichever language the application runs.
    check(status != nullptr &&
              status->text() == translate("ui.notarisation_bundle_detail.statut_ancrage_certifie_blockchain"),
          "the detail does not show the proof as anchored");
    auto* fingerprint = detail->findChild<QWidget*>(QStringLiteral("fingerprintField"));
    // Searched in two stages, because "fieldValue" alone does not say which field is meant. The
    // fingerprint's row is found first and the value is then looked up inside it.
    auto* value = fingerprint != nullptr ? fingerprint->findChild<ElidedLabel*>(QStringLiteral("fieldValue")) : nullptr;
    check(value != nullptr && value->text().toStdString() == road.proofHash, "the detail shows another fingerprint");
    // The catch-up in an earlier step brought the stamp, so its badge must be there; this detail
    // is the first place where the stamp is seen as a user sees it.
    check(detail->findChild<QWidget*>(QStringLiteral("timestampBadge")) != nullptr,
          "the detail shows no time-stamp for the time-stamped proof");
    say("the detail shows \"" + status->text().toStdString() + "\"");
}

void renameInManagementTab(Road& road) {
    NotarisationBundleDetail* detail = shownDetail(road);
    check(detail != nullptr, "the detail is gone");
    auto* tabs = detail->findChild<QTabBar*>(QStringLiteral("detailTabs"));
    check(tabs != nullptr && tabs->count() == 3, "the detail has no three tabs");
    // The place to click comes from the tab's own rectangle, so it does not depend on the width of
    // the translated labels.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(NotarisationBundleDetail::ManagementTab).center());
    auto* title = detail->findChild<QLineEdit*>(QStringLiteral("titleField"));
    check(QTest::qWaitFor([&] { return title != nullptr && title->isVisible(); }, kScreenTimeoutMs),
          "the management tab does not show the title");
    check(title->text().toStdString() == road.proofTitle, "the title field holds " + title->text().toStdString());
    title->setFocus(Qt::MouseFocusReason);
    title->selectAll();
    // Typed with two spaces before and one after. The hub and the store are expected to hold the
    // title without them, so this also tests the trimming. Selecting everything first makes the
    // keys replace the old title.
    QTest::keyClicks(title, QString::fromStdString("  " + road.renamedTitle + " "));
    auto* save = detail->findChild<QPushButton*>(QStringLiteral("saveButton"));
    road.click(save, "the save button");
    // A successful save closes the detail by itself, so the closing is the sign that the title was
    // accepted.
    check(QTest::qWaitFor([&] { return shownDetail(road) == nullptr; }, kScreenTimeoutMs),
          "the detail stays open after the save");
}

void renamedProofInHub(Road& road) {
    road.expectScreen("NotarisationHubScreen");
    QListView* records = road.find<QListView>("recordList");
    check(records != nullptr, "the hub has no record list");
    const auto renamed = [&] {
        QAbstractItemModel* model = records->model();
        return model != nullptr && model->rowCount() == 1 &&
               model->index(0, 0).data(HubRecordListModel::TitleRole).toString().toStdString() == road.renamedTitle;
    };
    check(QTest::qWaitFor(renamed, kScreenTimeoutMs), "the hub does not show the new title");
    auto list = road.container().read(localNotarisationsProvider);
    // The store is checked as well as the view, and its time-stamp too: saving a new title must
    // not write back an older record without the stamp.
    check(list->state()->size() == 1 && list->state()->front().title == road.renamedTitle &&
              list->state()->front().timestampStatus == std::optional<std::string>("ok"),
          "the stored proof is not the renamed, time-stamped one");
}

// ---- Opening the proof: its files, its container and its certificate.

QStringList shownEntries(NotarisationBundleDetail* detail) {
    // Collects the full names, since the labels shorten what they show when space is tight.
    QStringList names;
    for (auto* label : detail->findChildren<EntryNameLabel*>(QStringLiteral("proofDecryptedFile"))) {
        names << label->fullText();
    }
    return names;
}

// The detail again, decryption tab, the archive password typed as at the notarisation.
void openProofDecrypts(Road& road) {
    // Leaves the detail open with the archive decrypted. The next three steps work on it:
    // extraction, container export and certificate, the last of which checks that the password is
    // not asked again.
    NotarisationBundleDetail* detail = openDetailFromHub(road);
    auto* tabs = detail->findChild<QTabBar*>(QStringLiteral("detailTabs"));
    check(tabs != nullptr, "the detail has no tabs");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(NotarisationBundleDetail::DecryptionTab).center());
    auto* password = detail->findChild<QLineEdit*>(QStringLiteral("proofPasswordField"));
    check(QTest::qWaitFor([&] { return password != nullptr && password->isVisible(); }, kScreenTimeoutMs),
          "the decryption tab shows no password field");
    password->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(password, QString::fromStdString(road.archivePassword));
    road.click(detail->findChild<QPushButton*>(QStringLiteral("proofDecryptButton")), "the decrypt button");
    auto* files = detail->findChild<QWidget*>(QStringLiteral("proofDecryptedView"));
    // The wait is a minute because the archive is decrypted behind this click.
    check(QTest::qWaitFor([&] { return files != nullptr && files->isVisible(); }, 60000),
          "the archive was not decrypted");
    const QStringList names = shownEntries(detail);
    // Tests that both files are present and not that the list is equal, so other entries in the
    // archive do not disturb the step.
    check(names.contains(QStringLiteral("constat.txt")) && names.contains(QStringLiteral("releve.csv")),
          "the decrypted archive lists " + names.join(QStringLiteral(", ")).toStdString());
    say("the decrypted archive lists " + names.join(QStringLiteral(", ")).toStdString());
}

// Into a folder the road chose, each file as it was picked.
void filesExtractedByteForByte(Road& road) {
    NotarisationBundleDetail* detail = shownDetail(road);
    check(detail != nullptr, "the detail is gone");
    const QDir folder(QDir::homePath() + QStringLiteral("/e2e-extracted"));
    check(folder.mkpath(QStringLiteral(".")), "cannot make the extraction folder");
    // Prepared before the click, which opens the folder dialog and takes the answer at once.
    fileSelector.next = folder.absolutePath();
    road.click(detail->findChild<QPushButton*>(QStringLiteral("proofExtractButton")), "the extract button");
    const QDir evidence(QDir::homePath() + QStringLiteral("/e2e-evidence"));
    for (const char* name : {"constat.txt", "releve.csv"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        // Waits for each file by itself, since the extraction goes on after the click returns; the
        // message then names the file that is absent.
        check(QTest::qWaitFor([&] { return QFile::exists(path); }, kScreenTimeoutMs),
              std::string(name) + " was not extracted");
        QFile extracted(path), original(evidence.filePath(QString::fromLatin1(name)));
        // The bytes are compared with the files picked for the notarisation, so the whole way
        // through encryption and back is covered by a single test.
        check(extracted.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly) &&
                  extracted.readAll() == original.readAll(),
              std::string(name) + " differs from the file notarised");
    }
}

// The portable container, saved where the road said, read by a CBOR reader that is not ours.
void containerExportedAndRead(Road& road) {
    NotarisationBundleDetail* detail = shownDetail(road);
    check(detail != nullptr, "the detail is gone");
    auto* tabs = detail->findChild<QTabBar*>(QStringLiteral("detailTabs"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(NotarisationBundleDetail::ProofTab).center());
    auto* pcap = detail->findChild<QPushButton*>(QStringLiteral("pcapButton"));
    check(QTest::qWaitFor([&] { return pcap != nullptr && pcap->isVisible() && pcap->isEnabled(); }, kScreenTimeoutMs),
          "the proof tab offers no container export");
    pcap->ensurePolished();
    road.click(pcap, "the container button");
    ModalCard* sheet = nullptr;
    // The sheet is drawn over the window and not inside the detail, so it is asked for by name
    // from the window. Its export button is then looked up inside the sheet, apart from the tab's
    // own button.
    check(QTest::qWaitFor([&] { return (sheet = ModalCard::current(road.window, "pcapExportSheet")) != nullptr; },
                          kScreenTimeoutMs),
          "the container options did not open");
    const QString target = QDir::homePath() + QStringLiteral("/e2e-proof.pcapc");
    fileSelector.next = target;
    QPushButton* exportButton = nullptr;
    check(QTest::qWaitFor(
              [&] {
                  exportButton = sheet->findChild<QPushButton*>(QStringLiteral("pcapExportButton"));
                  return exportButton != nullptr && exportButton->isVisible() && exportButton->isEnabled();
              },
              kScreenTimeoutMs),
          "the container options offer no export");
    road.click(exportButton, "the sheet's export button");
    // The file's existence is not enough, as it may appear before the work is over. The button's
    // "busy" property and its enabled state show that the export has ended, so the reader started
    // next finds a complete container.
    check(QTest::qWaitFor([&] { return QFile::exists(target) && !pcap->property("busy").toBool() && pcap->isEnabled(); },
                          60000),
          "the container was not saved");
    QProcess reader;
    // Debian's python, the one that has python3-cbor2.
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TW_PCAP_READER), target,
                                             QDir::homePath() + QStringLiteral("/e2e-proof.json")});
    // Its return says false when the process ended before the wait began: the state tells.
    reader.waitForFinished(60000);
    // Three conditions, because each excludes another ending: still running, ended by a signal, or
    // ended with an error code. The reader's own error text goes into the message with its line
    // breaks replaced, so that it stays on one output line.
    check(reader.state() == QProcess::NotRunning && reader.exitStatus() == QProcess::NormalExit &&
              reader.exitCode() == 0,
          "the independent reader refused the container (" + std::to_string(reader.exitCode()) + ", " +
              reader.errorString().toStdString() + "): " +
              QString::fromUtf8(reader.readAllStandardError()).replace(QLatin1Char('\n'), QStringLiteral(" | ")).toStdString());
    QFile decoded(QDir::homePath() + QStringLiteral("/e2e-proof.json"));
    check(decoded.open(QIODevice::ReadOnly), "the reader wrote nothing");
    // The reader writes what it decoded as JSON, and the proof's fingerprint must be in it. This
    // ties the container to this proof; a well-formed container of something else would fail here.
    check(decoded.readAll().contains(QByteArray::fromStdString(road.proofHash)),
          "the container does not carry the proof's fingerprint");
    say("the container " + fileSelector.suggested.toStdString() + " passes the independent reader");
}

// The French certificate from the archive the tab already opened: no password asked.
void frenchPdfCertificate(Road& road) {
    NotarisationBundleDetail* detail = shownDetail(road);
    check(detail != nullptr, "the detail is gone");
    check(Translator::instance().language() == QStringLiteral("fr"), "the application is not in French");
    // Forgets any earlier address, so that the wait below can be ended only by the certificate. An
    // empty address is not a local file, so the wait starts out unfulfilled.
    urlLauncher.opened.clear();
    road.click(detail->findChild<QPushButton*>(QStringLiteral("pdfButton")), "the certificate button");
    // Looked for straight after the click: the archive is already open in the other tab, so the
    // certificate must start without a password dialog.
    check(ModalCard::current(road.window, "proofPdfPasswordDialog") == nullptr,
          "the certificate asked the password again");
    // The certificate counts as made when the application hands its file to the system viewer. The
    // message says whether an error dialog stands open, which tells a failed run from a slow one.
    check(QTest::qWaitFor([&] { return urlLauncher.opened.isLocalFile(); }, 120000),
          "the certificate was never opened" +
              std::string(ModalCard::current(road.window, "proofPdfErrorDialog") ? " (the run failed)" : ""));
    QFile pdf(urlLauncher.opened.toLocalFile());
    // A PDF begins with these five bytes; together with the text extraction below this shows a
    // real document and not merely a file of that name.
    check(pdf.open(QIODevice::ReadOnly) && pdf.read(5) == "%PDF-", "the certificate opened is no PDF");
    const auto docs = road.container().read(notarisationDocumentsDirectoryProvider);
    // The kept copy is asked for by fingerprint and by language, so a certificate kept under
    // another language would not be accepted.
    check(ProofCertificateRun::cachedPdf(docs, road.proofHash, QStringLiteral("fr")).has_value(),
          "the French certificate was not kept");
    QProcess text;
    // The dash makes pdftotext write to its standard output, so no intermediate file is needed.
    text.start(QStringLiteral("pdftotext"), {pdf.fileName(), QStringLiteral("-")});
    text.waitForFinished(30000);
    check(text.state() == QProcess::NotRunning, "pdftotext did not finish");
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    // The new title is expected, not the one typed at the notarisation: the certificate is made
    // from the stored record as it is after the renaming.
    check(words.contains(QString::fromStdString(road.renamedTitle)), "the certificate does not name the proof");
    // Both spellings are accepted, because a heading may be set in capitals and the extracted text
    // keeps the letters as they were drawn.
    check(words.contains(QStringLiteral("Empreinte")) || words.contains(QStringLiteral("EMPREINTE")),
          "the certificate is not in French");
    // A click beside the dialog closes it, as it closes any of the hub's panels.
    auto* panel = road.window->findChild<ModalCard*>(QStringLiteral("recordDetail"));
    check(panel != nullptr, "the detail has no panel");
    // Four pixels from the panel's corner lies outside the card in its middle, so this is a click
    // on the backdrop and not on the certificate or its tabs.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(4, 4));
    check(QTest::qWaitFor([&] { return shownDetail(road) == nullptr; }, kScreenTimeoutMs),
          "the detail does not close");
    say("the French certificate opened: " + pdf.fileName().toStdString());
}

// ---- Hash verifier: the archive this road notarised, checked by the local tool.
// Its fingerprint is the proof's; decrypted and saved through the save
// dialog, the ZIP read back by unzip holds both notarised files as picked.
void verifierChecksArchive(Road& road) {
    road.expectScreen("NotarisationHubScreen");
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_4")), "entry 4");
    road.expectScreen("HashVerifierScreen");
    const auto docs = road.container().read(notarisationDocumentsDirectoryProvider);
    // The sealed archive is kept under the fingerprint, so the path can be worked out instead of
    // searched: "vault_", the hash, then ".bin".
    const QString archive = QString::fromStdString((docs / ("vault_" + road.proofHash + ".bin")).string());
    check(QFile::exists(archive), "the notarised archive is not cached: " + archive.toStdString());
    filePicker.next = {archive};
    road.click(road.waitFor("hashImport"), "the import button");
    check(QTest::qWaitFor([&] { return road.find("hashValue") && road.find("hashValue")->isVisible(); }, 60000),
          "the verifier shows no fingerprint");
    const QString shown = road.find<QPlainTextEdit>("hashValue")->toPlainText();
    // The verifier computes the fingerprint from the file alone; equality shows that the cached
    // archive is the very one that was anchored.
    check(shown == QString::fromStdString(road.proofHash), "the verifier's fingerprint " + shown.toStdString() +
                                                               " is not the proof's " + road.proofHash);
    // Typed in capitals although the fingerprint is held in lower case, so the comparison must not
    // depend on the case.
    road.type("hashExpected", QString::fromStdString(road.proofHash).toUpper().toStdString());
    road.click(road.waitFor("hashCompare"), "the compare button");
    // Read without a wait, since the comparison needs no background work. The state is compared
    // with an optional true, so "not compared yet" fails as clearly as "different".
    check(road.container().read(hashVerifierProvider)->state().hashMatches == std::optional<bool>(true),
          "the verifier does not find the fingerprints equal");
    road.type("hashPassword", road.archivePassword);
    road.click(road.waitFor("hashDecrypt"), "the decrypt button");
    check(QTest::qWaitFor([&] { return road.find("hashDecryptSuccess") && road.find("hashDecryptSuccess")->isVisible(); },
                          60000),
          "the verifier did not decrypt the archive");
    const QString target = QDir::homePath() + QStringLiteral("/e2e-verified.zip");
    fileSelector.next = target;
    road.click(road.waitFor("hashSave"), "the save button");
    // Waits for the state to name the saved path and not for the file to appear: the path is
    // recorded when the save has ended, so unzip does not meet a half-written file.
    check(QTest::qWaitFor([&] { return road.container().read(hashVerifierProvider)->state().savedDecryptedPath ==
                                       std::optional<QString>(target); },
                          60000),
          "the decrypted ZIP was not saved");
    // The proposed name is checked apart from the target, because the road saves under another
    // one.
    check(fileSelector.suggested == QString::fromStdString("vault_" + road.proofHash + "_decrypted.zip"),
          "the save dialog suggested " + fileSelector.suggested.toStdString());
    const QDir evidence(QDir::homePath() + QStringLiteral("/e2e-evidence"));
    for (const char* name : {"constat.txt", "releve.csv"}) {
        QProcess unzip;
        // The notarised files sit in the archive's "files/" folder.
        unzip.start(QStringLiteral("unzip"),
                    {QStringLiteral("-p"), target, QStringLiteral("files/") + QString::fromLatin1(name)});
        // The result is not used: the process may already have ended before the wait began. The
        // state tested below is valid in both cases.
        unzip.waitForFinished(30000);
        QFile original(evidence.filePath(QString::fromLatin1(name)));
        const QByteArray read = unzip.readAllStandardOutput();
        // The conditions run from left to right, so the original is opened before it is read. The
        // read bytes were taken beforehand, because their size also goes into the message.
        check(unzip.state() == QProcess::NotRunning && unzip.exitCode() == 0 && original.open(QIODevice::ReadOnly) &&
                  read == original.readAll(),
              std::string("unzip does not read ") + name + " back as notarised (exit " +
                  std::to_string(unzip.exitCode()) + ", " + std::to_string(read.size()) + " bytes, " +
                  unzip.errorString().toStdString() + ": " + QString::fromUtf8(unzip.readAllStandardError()).toStdString() +
                  ")");
    }
    say("the verifier matched " + road.proofHash.substr(0, 12) + "… and saved " + fileSelector.suggested.toStdString());
    // Returns to the hub, because the next step minimises the window from there and checks that
    // the lock removes the screen stacked above the gate.
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_1")), "entry 1");
    road.expectScreen("NotarisationHubScreen");
}
// ---- End of the hash verifier step.

// Minimised for more than the pause that relocks, then restored: the unlock
// screen, whose automatic prompt the user dismisses.
void relockAfterPause(Road& road) {
    QWidget* window = road.window;
    // Turned off before the window is minimised: the unlock screen prompts as soon as it is shown,
    // and an approval would send the user on before the step could see that screen.
    localAuth.approve = false;
    const int before = localAuth.prompts;
    window->showMinimized();
    check(QTest::qWaitFor([&] { return window->isMinimized(); }, 5000), "the window did not minimise");
    // Has to be longer than the pause after which the application locks; a shorter wait would
    // bring the window back with the session still open.
    QTest::qWait(2500);
    window->showNormal();
    window->raise();
    window->activateWindow();
    road.expectTitledScreen("BiometricUnlockScreen");
    // The road has touched nothing since restoring the window, so a higher count proves that the
    // screen prompted on its own.
    check(QTest::qWaitFor([&] { return localAuth.prompts > before; }, 5000), "the unlock screen did not prompt by itself");
    // The dismissed prompt must leave the button usable, as it is the way back in for the steps
    // that follow.
    road.waitFor("unlockButton");
}

void minimiseThenRestoreLocks(Road& road) {
    relockAfterPause(road);
    // Locking has to take down the routes above the gate. Otherwise the hub would cover the unlock
    // screen, or reappear in front of the next user.
    check(road.app->navigator().depth() == 1, "the hub is still stacked above the unlock screen");
}

void unlock(Road& road) {
    // The button is awaited while prompts are still dismissed, and the approval is turned on only
    // afterwards. That way the click, and not the automatic prompt, is what unlocks.
    QWidget* button = road.waitFor("unlockButton");
    localAuth.approve = true;
    const int before = localAuth.prompts;
    road.click(button, "the unlock button");
    // Together with the home appearing below, this shows that the unlock went through the
    // authentication and did not skip it.
    check(QTest::qWaitFor([&] { return localAuth.prompts > before; }, 5000), "device-owner authentication never asked");
    road.expectTitledScreen("HomeScreen");
}

// At the desktop width the way out is the unlock screen's "sign out / change account".
void signOut(Road& road) {
    // Goes through the lock again and so leaves prompts being dismissed. A caller that needs an
    // approval afterwards turns it back on.
    relockAfterPause(road);
    road.click(road.waitFor("signOutButton"), "sign out");
    road.expectTitledScreen("LoginScreen");
    // The login screen alone could be shown with the account still held, so the authentication
    // state is asked too.
    check(road.container().read(firebaseAuthProvider)->currentUser() == std::nullopt, "still signed in");
}

// The login screen's address and password, up to the second factor's
// challenge (its code box shown once the code is sent).
void enterPassword(Road& road) {
    // Relies on a login screen with empty fields, since typing adds to what is there. It ends at
    // the challenge without typing the code: the two callers expect different screens after it.
    road.type("emailField", road.email);
    road.type("passwordField", road.password);
    road.click(road.waitFor("signInButton"), "the sign-in button");
    road.expectTitledScreen("MfaVerificationScreen");
    road.waitFor("verifyButton");
}

// The password, then the second factor's challenge with the code the stand-in sent.
void signInAgain(Road& road) {
    // The sign-out may still be finishing: the login screen ignores a tap until it has.
    check(QTest::qWaitFor([&] { return !road.container().read(authControllerProvider)->state().isLoading(); },
                          kScreenTimeoutMs),
          "the sign-out never finished");
    enterPassword(road);
    auto* error = road.find<QLabel>("error");
    check(error == nullptr || error->isHidden(), "the challenge failed: " + (error ? error->text().toStdString() : ""));
    // Taken after the password and before the code, so the comparison at the end covers just the
    // stretch in which no device prompt may appear.
    const int prompts = localAuth.prompts;
    road.typeCode(road.lastSmsCode());
    // The code unlocks the session itself: no device-owner prompt follows it.
    road.expectTitledScreen("HomeScreen");
    check(localAuth.prompts == prompts, "the sign-in asked device-owner authentication after the code");
    auto* sidebar = road.find<DesktopSidebar>("DesktopSidebar");
    auto* email = sidebar != nullptr ? sidebar->findChild<QLabel*>(QStringLiteral("sidebarEmail")) : nullptr;
    // The home could also come up for an account used earlier on this device; the address in the
    // sidebar settles whose it is.
    check(email != nullptr && email->toolTip() == QString::fromStdString(road.email), "the home shows another user");
}

// Another account on this device: the one signed in signs out (the login
// screen ignores a tap until the sign-out has finished), the new one signs up
// and enrols its second factor, up to the identity set-up.
void signUpAnotherAccount(Road& road, const std::string& email, const std::string& phone) {
    signOut(road);
    check(QTest::qWaitFor([&] { return !road.container().read(authControllerProvider)->state().isLoading(); },
                          kScreenTimeoutMs),
          "the sign-out never finished");
    localAuth.approve = true;
    // Only the address, the number and, through the sign-up, the uid are replaced. The phrase, the
    // proof and the titles in the road remain the previous account's, so callers save a copy of
    // the Road before this call.
    road.email = email;
    road.phone = phone;
    signUp(road);
    enrolSecondFactor(road);
}

// Back to an account that signed up earlier on this device.
void signBackIn(Road& road, const Road& account) {
    signOut(road);
    // Restores all that the road knew about the account in one assignment: credentials, phrase and
    // proof. The window and application pointers are the same in both copies, as both accounts
    // live in one running application.
    road = account;
    localAuth.approve = true;
    signInAgain(road);
}

// ==== Public audit road (begin) ====
// Signed out, the sign-in screen's public link opens the verifier, which
// audits the proof-only proof the road notarised: the signature checks out
// and the proof-only card ends the audit, nothing to download.
void auditProofOnlyFromLogin(Road& road) {
    road.expectScreen("LoginScreen");
    road.click(road.waitFor("verifyProofButton"), "the public check link");
    road.expectScreen("AuditScreen");
    // The gateway's raw data is the stand-in's, by the `.env` the road wrote.
    road.type("auditTxid", road.shownTxid);
    road.click(road.waitFor("auditStart"), "the audit's start button");
    (void)QTest::qWaitFor([&] { return road.find("auditProofOnlyCard") != nullptr ||
                                           (road.find("auditNewSearch") != nullptr && road.find("auditStart") &&
                                            road.find("auditStart")->isEnabled()); }, 30000);
    // The wait above ends in two ways, with the card or with a search that finished without it,
    // and its result is dropped. The card's presence decides here, and the audit's own words go
    // into the message.
    if (road.find("auditProofOnlyCard") == nullptr) {
        auto* status = road.find("auditStatus");
        auto* text = status != nullptr ? status->findChild<QLabel*>(QStringLiteral("boxText")) : nullptr;
        check(false, "no proof-only card; the audit says: " + (text ? text->text().toStdString() : std::string("nothing")));
    }
    // All three must be done: a card alone would not show that the archive was fetched, hashed and
    // its signature tested.
    for (const char* line : {"stepDownload", "stepFingerprint", "stepSignature"}) {
        auto* step = road.find(line);
        check(step != nullptr && step->property("stepState").toString() == QStringLiteral("done"),
              std::string(line) + " is not done");
    }
    check(road.find("auditStep2Card") == nullptr, "a proof-only record offers a download");
    auto* fingerprint = road.find<QLabel>("auditFingerprint");
    // The zero-width space, U+200B, is taken out before comparing: it is invisible and lets a long
    // fingerprint wrap. The removal works on the copy that text() returns, so the label is
    // unchanged.
    check(fingerprint != nullptr && fingerprint->text().remove(QChar(0x200B)) == QString::fromStdString(road.proofHash),
          "the audit shows another fingerprint");
    say("the public audit verified " + road.shownTxid + " as proof only");
    road.click(road.waitFor("backButton"), "the verifier's back arrow");
    road.expectScreen("LoginScreen");
}
// A full-archive proof anchored by someone else (straight to the stand-in,
// signed with a key of its own), audited signed out: its archive comes from
// the gateway, decrypts with its password, and its files are listed,
// previewed and saved.
void auditFullArchiveBrowsesFiles(Road& road) {
    // Builds a small archive with three entries in two folders. Their order matters, as the steps
    // below pick rows by index: row 0 is the text and row 1 the JSON.
    ZipWriter zip;
    zip.add("files/constat.txt", Bytes{'e', 'a', 'u'});
    zip.add("files/mesures.json", Bytes{'{', '"', 'm', '"', ':', '1', '}'});
    zip.add("notes/lisez-moi.txt", Bytes{'o', 'k'});
    const std::string password = "audit-public-42";
    // Sealed with the application's own archive encryption, so the audit meets the same format as
    // for a real notarisation. The call also gives the fingerprint of the sealed file, which is
    // what gets signed.
    const EncryptedPayload sealed = ArchiveCryptoService::encryptArchiveWithPasswordSync(password, zip.encode());
    // A key that does not belong to the account on this device. The audit can then succeed only by
    // using the public key recorded with the proof.
    const PqcSigningKey key = PqcService().deriveSigningKey(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
    const std::string token = road.control("POST", "/__standin/id-token", {{"uid", "e2e-public-source"}})["idToken"];
    net::CurlHttpClient http;
    net::HttpRequest request;
    request.method = "POST";
    request.url = road.standin + "/anchor-full";
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Authorization", "Bearer " + token);
    request.timeout = std::chrono::seconds(30);
    // The signature covers the fingerprint's raw bytes, decoded from hexadecimal, and not its
    // text. Signing the text instead would make the audit reject the proof.
    request.body = json{{"fileBytesB64", base64Encode(sealed.file)}, {"fileHash", sealed.fileHash},
                        {"signature", key.sign(*hexDecode(sealed.fileHash))}, {"publicKey", key.publicKey()},
                        {"pqcAlgorithm", "ML-DSA-87"}, {"fileName", "dossier.zip"}, {"title", "Dossier"},
                        {"description", ""}}
                       .dump();
    const net::HttpResponse anchored = http.send(request);
    check(anchored.status == 200, "the stand-in refused the anchoring: " + anchored.body);
    const std::string txid = json::parse(anchored.body)["txid"];

    road.expectScreen("LoginScreen");
    road.click(road.waitFor("verifyProofButton"), "the public check link");
    road.expectScreen("AuditScreen");
    road.type("auditTxid", txid);
    road.click(road.waitFor("auditStart"), "the audit's start button");
    road.waitFor("auditStep3Card", 60000);
    auto* fingerprint = road.find<QLabel>("auditFingerprint");
    // Compared after removing the zero-width spaces, as in the proof-only audit. It also shows
    // that the file fetched is the one sealed above.
    check(fingerprint != nullptr && fingerprint->text().remove(QChar(0x200B)) == QString::fromStdString(sealed.fileHash),
          "the audit shows another fingerprint");
    road.type("auditPassword", password);
    road.click(road.waitFor("auditDecrypt"), "the decrypt button");
    auto* list = road.waitFor<QTableWidget>("auditFileList", 60000);
    // Fixed at three, because the rows used below are taken by number and item() gives a null
    // pointer for a row that does not exist.
    check(list->rowCount() == 3, "the archive lists " + std::to_string(list->rowCount()) + " files, not three");
    // The JSON entry, previewed pretty-printed.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1, 0)).center());
    QPlainTextEdit* text = nullptr;
    // Searched in the window, since the preview is not part of the audit screen. The pointer is
    // set by the condition itself.
    check(QTest::qWaitFor([&] { return (text = road.window->findChild<QPlainTextEdit*>(QStringLiteral("previewText"))) != nullptr; },
                          20000),
          "no preview of the JSON entry");
    // The entry was stored without any blank, so the line breaks and the two-space indent can only
    // come from the preview.
    check(text->toPlainText() == QStringLiteral("{\n  \"m\": 1\n}"), "the JSON is not pretty-printed: " + text->toPlainText().toStdString());
    QTest::mouseClick(road.window->findChild<QToolButton*>(QStringLiteral("previewClose")), Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return road.window->findChild<QPlainTextEdit*>(QStringLiteral("previewText")) == nullptr; }, 5000);
    // One entry saved where the user chose, under its safe name.
    const QString target = QDir::homePath() + QStringLiteral("/e2e-audit-entry.txt");
    fileSelector.next = target;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0, 3)).center());
    // Waits for the content and not for the file's existence, so a file that is still empty keeps
    // the wait going.
    check(QTest::qWaitFor([&] { QFile f(target); return f.open(QIODevice::ReadOnly) && f.readAll() == "eau"; }, 20000),
          "the entry was not saved");
    // The entry lies in a folder, and the proposed name must be a plain file name: the slash of
    // "files/constat.txt" becomes an underscore.
    check(fileSelector.suggested == QStringLiteral("files_constat.txt"), "the save dialog suggested " + fileSelector.suggested.toStdString());
    say("the public audit decrypted " + txid + " and browsed its three files");
    road.click(road.waitFor("backButton"), "the verifier's back arrow");
    road.expectScreen("LoginScreen");
}

// The capture the road sealed, audited as anyone would: its archive from the
// gateway, decrypted with its password, shows the capture report (both pages
// and their screenshots) instead of a file list.
void auditCaptureShowsReport(Road& road) {
    auto hub = road.container().read(webConstatHubProvider);
    // Takes the front of the list and so relies on the capture sealed earlier being first and
    // anchored. An unloaded list, an empty one and one without a transaction are told apart from
    // an audit failure here.
    check(hub->state() && !hub->state()->empty() && hub->state()->front().txid, "no anchored capture to audit");
    const std::string txid = *hub->state()->front().txid;
    // The page under the audit, kept to recognise the return. Comparing the page itself works from
    // whichever screen the previous step ended on.
    QWidget* before = road.visibleScreen();
    // Opened directly on the navigator, because the login screen's public link is out of reach
    // while signed in. The pointer is kept to close this very screen at the end.
    auto* screen = new AuditScreen(road.container());
    road.app->navigator().push(createPageRoute(screen));
    road.expectScreen("AuditScreen");
    road.type("auditTxid", txid);
    road.click(road.waitFor("auditStart"), "the audit's start button");
    road.waitFor("auditStep3Card", 60000);
    check(road.find("stepSignature")->property("stepState").toString() == QStringLiteral("done"), "the signature is not checked");
    road.type("auditPassword", road.archivePassword);
    road.click(road.waitFor("auditDecrypt"), "the decrypt button");
    road.waitFor("auditCaptureReport", 60000);
    // The report replaces the file list: the audit must recognise a capture's archive by its
    // content and not offer its files as an ordinary archive.
    check(road.find("auditFileList") == nullptr, "a file list beside the capture report");
    const int blocks = static_cast<int>(road.find("auditCaptureReport")->findChildren<QWidget*>(QStringLiteral("captureBlock")).size());
    check(blocks == 2, "the report shows " + std::to_string(blocks) + " pages, not two");
    // Polled because the pictures may appear after the blocks that hold them. A label with a null
    // pixmap does not count: both must carry an image.
    check(QTest::qWaitFor([&] {
              const auto shots = road.find("auditCaptureReport")->findChildren<QLabel*>(QStringLiteral("captureScreenshot"));
              return shots.size() == 2 && !shots[0]->pixmap().isNull() && !shots[1]->pixmap().isNull();
          }, 20000),
          "the report does not show both screenshots");
    // The report's PDF, as the capture's own detail would make it.
    const QString pdf = QDir::homePath() + QStringLiteral("/e2e-audit-capture.pdf");
    fileSelector.next = pdf;
    road.click(road.waitFor("auditExportPdf"), "the export button");
    check(QTest::qWaitFor([&] { QFile f(pdf); return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-"; }, 60000),
          "the capture report's PDF was not written");
    // Waits until the button can be used again, which means that the export has ended. Closing the
    // screen before that would take it away while its work is still running.
    road.waitFor("auditExportPdf", 30000);
    say("the public audit decrypted the capture " + txid + ", shows its report and exported its PDF");
    road.app->navigator().close(screen);
    // The page from before must be back, so nothing else was left on the stack and the next step
    // starts where this one did.
    check(QTest::qWaitFor([&] { return road.visibleScreen() == before; }, kScreenTimeoutMs), "the verifier did not close");
}
// ==== Public audit road (end) ====

// ==== Web capture road (begin) ====
// The home dashboard's web-capture card opens the capture list.
void captureListOpens(Road& road) {
    road.expectScreen("HomeScreen");
    road.click(road.waitFor("webCaptureCard"), "the home's web-capture card");
    road.expectScreen("WebConstatHubScreen");
    // The titles of this feature use keys beginning with "web_constat", so the shared check for
    // "ui." would not notice an untranslated one.
    check(road.find<QLabel>("hubTitle") != nullptr && !road.find<QLabel>("hubTitle")->text().startsWith(QStringLiteral("web_constat")),
          "the capture list has no title");
    // The loading must be over before the list is judged empty; an unfinished load looks just the
    // same.
    check(QTest::qWaitFor([&] { return !road.container().read(webConstatHubProvider)->isLoading(); }, kScreenTimeoutMs),
          "the capture list never loaded");
    QWidget* empty = road.find("hubEmpty");
    check(empty != nullptr && empty->isVisible(), "a new account's capture list is not empty");
}

WebConstatDesktopLayout* captureLayout(Road& road) {
    auto* layout = road.find<WebConstatDesktopLayout>("WebConstatDesktopLayout");
    // Throws when the layout is absent, so callers may use the returned pointer without testing
    // it. It is asked for again in each step, as it belongs to the screen on show.
    check(layout != nullptr, "the capture wizard is not at its desktop layout");
    return layout;
}

// The audit against the stand-in's network time and address services.
void captureAudit(Road& road) {
    road.click(road.waitFor("newCaptureButton"), "the new-capture button");
    road.expectScreen("WebConstatScreen");
    road.click(road.waitFor("auditStartButton"), "the audit button");
    auto wizard = road.container().read(webConstatProvider);
    // Waits for the audit phase to end and not for the good outcome, so that a failure is reported
    // at once with its own message instead of running into the time limit.
    check(QTest::qWaitFor([&] { return wizard->state().phase != WebConstatPhase::auditing; }, 30000),
          "the audit never ended");
    check(wizard->state().phase == WebConstatPhase::navigating,
          "the audit failed: " + wizard->state().error.value_or(QString()).toStdString());
    // Dereferenced without a test, which holds only because the phase was checked first: the
    // navigating phase is reached with a finished audit.
    const ConstatAuditReport& report = *wizard->state().auditReport;
    check(report.ipAddress == "127.0.0.1", "the public address is not the stand-in's answer: " + report.ipAddress);
    // Both clocks are those of one machine or near it; five seconds leaves room for a slow run but
    // not for a wrongly computed offset.
    check(std::llabs(report.ntpOffsetMs) < 5000, "the network time is off by " + std::to_string(report.ntpOffsetMs));
    road.waitFor("addressField");
    auto* ip = road.find<QLabel>("auditIp");
    check(ip != nullptr && ip->isVisible() && ip->text().contains(QStringLiteral("127.0.0.1")), "the sidebar shows no audit");
    say("audit: " + report.ipAddress + ", NTP " + std::to_string(report.ntpOffsetMs) + " ms, " + report.osInfo);
}

// Waits until the browser shows `suffix` loaded, and lets it paint.
void waitForPage(Road& road, const QString& suffix) {
    WebConstatDesktopLayout* layout = captureLayout(road);
    // Both conditions are needed. The old page is also "not loading" before the navigation starts,
    // and the new address may be set before its content has arrived. The ending of the address is
    // compared, so the host and port do not matter.
    check(QTest::qWaitFor([&] { return !layout->isLoading() && layout->currentUrl().endsWith(suffix); }, 30000),
          "the browser did not load " + suffix.toStdString() + " (shows " + layout->currentUrl().toStdString() + ")");
    // Loaded is not yet painted. The capture takes a picture of the surface, which would be blank
    // or incomplete without this pause.
    QTest::qWait(800);
}

// `expected` is the number of captures after this one, not an index: 1 for the first page and 2
// for the second. The wait compares with equality, so a click that captured twice fails.
void capturePage(Road& road, std::size_t expected) {
    auto wizard = road.container().read(webConstatProvider);
    road.click(road.waitFor("captureButton"), "the capture button");
    check(QTest::qWaitFor([&] { return wizard->state().captures.size() == expected; }, 30000),
          "the capture was not added");
    // Waits until another capture would be possible, which shows that the one just made has
    // finished and its record may be read.
    road.waitFor("captureButton");
    const CapturedPage& page = wizard->state().captures.back();
    QImage picture;
    // Pages and previews are kept in two lists that grow together, so the last entry of each
    // belongs to the same capture. The width test rejects a picture that is valid but too small to
    // be the page.
    check(picture.loadFromData(wizard->state().screenshotPreviews.back(), "PNG") && picture.width() > 100,
          "the capture has no picture of the page");
    // The page itself, not an empty surface: its text and picture give many colours.
    QSet<QRgb> colours;
    // Looks at every third pixel in both directions, about one in nine, which is enough for
    // counting colours and much quicker than reading them all.
    for (int y = 0; y < picture.height(); y += 3) {
        for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
    }
    // An unpainted surface has one colour, or very few. Text with its smoothed edges and a picture
    // easily give more than eight.
    check(colours.size() > 8, "the capture's picture is blank (" + std::to_string(colours.size()) + " colours)");
    // A help when investigating: with this variable naming a folder, the pictures are written
    // there as capture_1.png and capture_2.png. Nothing in the road depends on it.
    if (!qEnvironmentVariableIsEmpty("TW_E2E_KEEP_CAPTURES")) {
        picture.save(qEnvironmentVariable("TW_E2E_KEEP_CAPTURES") + QStringLiteral("/capture_%1.png").arg(expected));
    }
    say("captured " + page.url + " (" + std::to_string(page.htmlSource.size()) + " bytes of HTML, DNS " + page.dnsResult +
        ", " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + ")");
}

void captureFirstPage(Road& road) {
    const std::string address = road.standin + "/test-pages/index.html";
    // Typed without its scheme it would become https; the stand-in speaks http.
    road.type("addressField", address);
    // Sent by the Return key, as from a browser's address line; the wizard has no separate button
    // in this step.
    QTest::keyClick(road.find("addressField"), Qt::Key_Return);
    waitForPage(road, QStringLiteral("/test-pages/index.html"));
    capturePage(road, 1);
    const auto& html = road.container().read(webConstatProvider)->state().captures[0].htmlSource;
    // Looks for the page's heading and for its link. The link matters, because the next step
    // follows it to reach the second page.
    check(html.find("Offre de test") != std::string::npos && html.find("page2.html") != std::string::npos,
          "the first capture does not hold the page's HTML");
}

// The user follows the page's link; the second page is captured too.
void captureFollowsLink(Road& road) {
    auto* view = road.visibleScreen()->findChild<QWebEngineView*>();
    check(view != nullptr, "no embedded browser");
    // An off-the-record profile keeps cookies and storage in memory only, so traces of one capture
    // do not reach the next through the disk.
    check(view->page()->profile()->isOffTheRecord(), "the capture browser keeps its cookies and storage");
    QString agent;
    // The script's answer arrives later through the callback, so the value cannot be read on the
    // next line; the wait below lets the events run until it is there.
    view->page()->runJavaScript(QStringLiteral("navigator.userAgent"), [&agent](const QVariant& v) { agent = v.toString(); });
    check(QTest::qWaitFor([&] { return !agent.isEmpty(); }, 10000), "the page gave no user agent");
    // The engine's own identification must remain, with the application's name added at the end. A
    // replaced one could make sites deliver a different page.
    check(agent.endsWith(QStringLiteral(" Tarnwick/1.0")) && agent.contains(QStringLiteral("Chrome/")),
          "the user agent is not the engine's own with our suffix: " + agent.toStdString());
    // Clicks the link inside the page, so the navigation starts from the page as it does for a
    // user and not from the address field.
    view->page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
    waitForPage(road, QStringLiteral("/test-pages/page2.html"));
    capturePage(road, 2);
}

void captureSealed(Road& road) {
    auto wizard = road.container().read(webConstatProvider);
    // This title comes back in the report's text and, with underscores, in the proposed name of
    // the proof package; changing it here means changing both of those checks.
    road.type("titleField", "Offre de test capturee");
    road.click(road.waitFor("finalizeButton"), "the finalise button");
    WebConstatDesktopLayout* layout = captureLayout(road);
    check(QTest::qWaitFor([&] { return layout->passwordDialog() != nullptr && layout->passwordDialog()->isVisible(); }, 5000),
          "no password dialog");
    WebConstatPasswordDialog* dialog = layout->passwordDialog();
    // The same password goes into both fields, since the dialog asks for a confirmation. It is the
    // road's archive password, with which later steps open this archive.
    for (QLineEdit* field : {dialog->passwordField(), dialog->confirmationField()}) {
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(field, QString::fromStdString(road.archivePassword));
    }
    road.click(dialog->findChild<QPushButton*>(QStringLiteral("passwordConfirm")), "the password's confirm button");
    // Ends on either outcome, the success dialog or the error phase, so a failed sealing is
    // reported with its reason and not after two minutes of waiting.
    check(QTest::qWaitFor([&] { return layout->successDialog() != nullptr || wizard->state().phase == WebConstatPhase::error; },
                          120000),
          "the sealing never ended");
    check(wizard->state().phase == WebConstatPhase::done,
          "the sealing failed: " + wizard->state().error.value_or(QString()).toStdString());
    const WebConstatModel& record = *wizard->state().result;
    // Checked apart from the phase, because the record keeps the reason of a failed anchoring in a
    // field of its own: a capture may be sealed here and still lack its transaction.
    check(record.txid.has_value(), "the capture was not anchored: " + record.anchorError.value_or(""));
    auto* txid = layout->successDialog()->findChild<QLabel*>(QStringLiteral("successTxid"));
    check(txid != nullptr && txid->property("fullText").toString() == QString::fromStdString(*record.txid),
          "the success dialog does not show the transaction");
    // Kept for the later steps, which look for the list entry, the cached archive, the detail and
    // the package by this fingerprint.
    road.capturedHash = record.fileHash;
    say("capture sealed: " + record.fileHash + ", txid " + *record.txid);
}

void captureInList(Road& road) {
    WebConstatDesktopLayout* layout = captureLayout(road);
    // The success dialog is still open from the step before; its button closes the wizard as well,
    // so the list is the next screen.
    road.click(layout->successDialog()->findChild<QPushButton*>(QStringLiteral("successDone")), "the done button");
    road.expectScreen("WebConstatHubScreen");
    auto hub = road.container().read(webConstatHubProvider);
    // The state is tested before its content, since it holds nothing until the list has been read.
    check(QTest::qWaitFor([&] { return hub->state() && !hub->state()->empty(); }, kScreenTimeoutMs), "the list is still empty");
    const WebConstatModel& first = hub->state()->front();
    check(first.fileHash == road.capturedHash && first.status == WebConstatStatus::anchored && first.txid,
          "the sealed capture is not first and anchored in the list");
    check(first.captures.size() == 2, "the record does not hold both pages");
    QWidget* card = road.waitFor("constatCard0");
    auto* txid = card->findChild<QLabel*>(QStringLiteral("cardTxid"));
    // The card shows the first twelve characters followed by three dots, so the expected text is
    // built the same way from the full identifier.
    check(txid != nullptr && txid->text() == QString::fromStdString(first.txid->substr(0, 12)) + QStringLiteral("..."),
          "the card does not show the transaction");
}

// The sealed archive, decrypted: constat.json with both pages as the engine
// serialised them, and both screenshots.
void captureArchiveHoldsPages(Road& road) {
    auto wizard = road.container().read(webConstatProvider);
    const auto service = road.container().read(webConstatServiceProvider);
    // The service turns the fingerprint into the path, so the step does not repeat the naming rule
    // of the cache.
    QFile file(QString::fromStdString(service->cacheFileFor(road.capturedHash).string()));
    check(file.open(QIODevice::ReadOnly), "no cached archive " + file.fileName().toStdString());
    const QByteArray sealed = file.readAll();
    // The span only points into the byte array and copies nothing, so `sealed` has to stay alive
    // and unchanged until the call returns.
    const Bytes zip = ArchiveCryptoService::decryptArchiveWithPasswordSync(
        std::span(reinterpret_cast<const std::uint8_t*>(sealed.constData()), static_cast<std::size_t>(sealed.size())),
        road.archivePassword);
    const DecodedZip entries = decodeZip(zip);
    const ZipEntry* manifest = entries.find("constat.json");
    check(manifest != nullptr, "the archive has no constat.json");
    const json constat = json::parse(manifest->data.begin(), manifest->data.end());
    check(constat["captures"].size() == 2, "constat.json does not hold two pages");
    // The wizard still holds the captures as the engine delivered them. They are the reference
    // here, and the step therefore belongs before anything that starts a new capture.
    const auto& captured = wizard->state().captures;
    for (std::size_t i = 0; i < 2; ++i) {
        // Exact equality: any change of the source on its way into the archive, such as other line
        // endings or a second encoding, would alter what the proof is about.
        check(constat["captures"][i]["htmlSource"].get<std::string>() == captured[i].htmlSource,
              "page " + std::to_string(i) + "'s HTML is not the one the engine gave");
        const ZipEntry* shot = entries.find("screenshots/capture_" + std::to_string(i) + ".png");
        check(shot != nullptr, "no screenshots/capture_" + std::to_string(i) + ".png");
        QImage picture;
        // The screenshot is decoded and not only found, so an entry that is empty or cut short
        // does not pass.
        check(picture.loadFromData(shot->data.data(), static_cast<int>(shot->data.size()), "PNG"),
              "capture_" + std::to_string(i) + ".png is no PNG");
    }
    check(constat["captures"][1]["url"].get<std::string>().ends_with("/test-pages/page2.html"),
          "the second page is not the linked one");
    // Takes down the capture screens in one go, since the following steps start from the home.
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
}
// ==== Web capture road (end) ====

// ==== Capture detail road (begin) ====
// The list's first record (the capture sealed above) opens its detail.
void captureDetailOpens(Road& road) {
    road.expectScreen("HomeScreen");
    road.click(road.waitFor("webCaptureCard"), "the home's web-capture card");
    road.expectScreen("WebConstatHubScreen");
    road.click(road.waitFor("constatCard0"), "the sealed capture's card");
    road.expectScreen("WebConstatDetailScreen");
    auto* detail = road.visibleScreen()->findChild<WebConstatDetailDesktopLayout*>();
    check(detail != nullptr, "the capture detail is not at its desktop layout");
    // The list could have opened a neighbour of the card that was clicked; the fingerprint shows
    // that it is the capture sealed before.
    check(detail->model().fileHash == road.capturedHash, "the detail shows another record");
    auto* status = road.find<QLabel>("detailStatus");
    check(status != nullptr && status->text() == translate(QStringLiteral("web_constat.detail.status_anchored")),
          "the detail does not say anchored");
}

// Verified against the stand-in's gateway: the transaction, the fingerprint
// of its archive and the signature all check.
void captureDetailVerifies(Road& road) {
    auto* detail = road.visibleScreen()->findChild<WebConstatDetailDesktopLayout*>();
    check(detail != nullptr, "the capture detail is gone");
    road.click(road.waitFor("verifyButton"), "the verify button");
    // The result stays empty until the verification is over, whether it succeeded or not, so the
    // wait covers both endings and the values are judged afterwards.
    check(QTest::qWaitFor([&] { return detail->verificationResult().has_value(); }, 30000), "the verification never ended");
    const ConstatVerificationResult& r = *detail->verificationResult();
    // All three are needed: a transaction that is found could hold another archive, and a matching
    // archive could carry a signature that does not belong to it. Each value goes into the
    // message.
    check(r.arweaveFound && r.hashValid && r.signatureValid,
          "the verification failed: found " + std::to_string(r.arweaveFound) + ", hash " + std::to_string(r.hashValid) +
              ", signature " + std::to_string(r.signatureValid) + " " + r.error.value_or(""));
    // The rows are checked as well as the result, because a correct result could still be shown
    // wrongly.
    for (const char* row : {"verifyArweave", "verifyHash", "verifySignature"}) {
        auto* state = road.waitFor(row)->findChild<QLabel*>(QStringLiteral("verifyState"));
        check(state != nullptr && state->text() == translate(QStringLiteral("web_constat.verify.valid")),
              std::string(row) + " does not read valid");
    }
}

// The PDF report, saved through the save dialog: a PDF whose text names the capture.
void capturePdfSaved(Road& road) {
    const QDir folder(QDir::homePath() + QStringLiteral("/e2e-out"));
    folder.mkpath(QStringLiteral("."));
    const QString target = folder.filePath(QStringLiteral("capture-report.pdf"));
    fileSelector.next = target;
    road.click(road.waitFor("pdfButton"), "the PDF button");
    // The file must have content and the button must be usable again. The first alone could be
    // true while the report is still being written.
    check(QTest::qWaitFor(
              [&] {
                  auto* button = road.find<QPushButton>("pdfButton");
                  return QFileInfo(target).size() > 0 && button != nullptr && button->isEnabled();
              },
              60000),
          "the PDF report was not saved");
    QFile file(target);
    check(file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-", "the saved report is no PDF");
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
    text.waitForFinished(30000);
    check(text.state() == QProcess::NotRunning && text.exitCode() == 0, "pdftotext does not read the report");
    const QString read = QString::fromUtf8(text.readAllStandardOutput());
    // The capture's title in the extracted text shows that the report belongs to this record and
    // that its text can be searched, which a picture of a page could not be.
    check(read.contains(QStringLiteral("Offre de test capturee")), "the report does not name the capture");
    say("capture report saved as " + fileSelector.suggested.toStdString());
}

// The proof package, saved through the save dialog and read back by unzip:
// the cached archive, the authority's token and the manifest.
void capturePackageSaved(Road& road) {
    const QDir folder(QDir::homePath() + QStringLiteral("/e2e-out"));
    folder.mkpath(QStringLiteral("."));
    const QString target = folder.filePath(QStringLiteral("capture-package.zip"));
    fileSelector.next = target;
    road.click(road.waitFor("packageButton"), "the package button");
    check(QTest::qWaitFor(
              [&] {
                  auto* button = road.find<QPushButton>("packageButton");
                  return QFileInfo(target).size() > 0 && button != nullptr && button->isEnabled();
              },
              30000),
          "the package was not saved");
    // The proposed name is made of a fixed beginning, the title with its spaces turned into
    // underscores, and the first eight characters of the fingerprint.
    check(fileSelector.suggested == QStringLiteral("Tarnwick_Constat_Offre_de_test_capturee_") +
                                        QString::fromStdString(road.capturedHash.substr(0, 8)) + QStringLiteral(".zip"),
          "the save dialog suggested " + fileSelector.suggested.toStdString());
    // Runs unzip, throws with its error text when it fails and otherwise returns its standard
    // output. As a failure is thrown, callers can use the result without testing it.
    auto unzip = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("unzip"), args);
        p.waitForFinished(30000);
        check(p.state() == QProcess::NotRunning && p.exitCode() == 0,
              "unzip " + args.join(QLatin1Char(' ')).toStdString() + " failed: " + QString::fromUtf8(p.readAllStandardError()).toStdString());
        return p.readAllStandardOutput();
    };
    // The token is there when the anchoring answered with one (it may still be pending).
    auto* detail = road.visibleScreen()->findChild<WebConstatDetailDesktopLayout*>();
    check(detail != nullptr, "the capture detail is gone");
    const bool token = detail->model().tsSignatureB64 && !detail->model().tsSignatureB64->empty();
    QStringList expected = {QStringLiteral("archive_chiffree.bin"), QStringLiteral("manifeste_preuve.json")};
    // Inserted at index 1, between the archive and the manifest, because the comparison below is
    // one of ordered lists: the package must hold these entries, in this order, and no others.
    if (token) expected.insert(1, QStringLiteral("jeton_horodatage_eidas.tsr"));
    // With these options unzip prints the entry names alone, one to a line; the empty piece after
    // the last line break is dropped when splitting.
    const QString listing = QString::fromUtf8(unzip({QStringLiteral("-Z1"), target}));
    check(listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts) == expected, "the package holds " + listing.toStdString());
    const QByteArray archive = unzip({QStringLiteral("-p"), target, QStringLiteral("archive_chiffree.bin")});
    // The fingerprint is the SHA-256 of the sealed archive in lower-case hexadecimal, so hashing
    // the packaged file again shows whether it is the same, byte for byte.
    check(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex().toStdString() == road.capturedHash,
          "the packaged archive is not the sealed one");
    const QByteArray manifestText = unzip({QStringLiteral("-p"), target, QStringLiteral("manifeste_preuve.json")});
    const json manifest = json::parse(manifestText.toStdString());
    check(manifest.size() == 15 && manifest["fileHash"] == road.capturedHash && manifest["type"] == "constat_web_nf_z67_147" &&
              manifest["txid"].is_string(),
          "the manifest is not the capture's: " + manifestText.toStdString());
    // The first half guards the second: without a token the package has no such entry, unzip would
    // fail and the whole step with it.
    check(!token || !unzip({QStringLiteral("-p"), target, QStringLiteral("jeton_horodatage_eidas.tsr")}).isEmpty(),
          "the token is empty");
    // Both directions are covered: a token in the record with a null in the manifest fails, and so
    // does the reverse.
    check(manifest["tsSignatureB64"].is_null() == !token, "the manifest's token does not match the record's");
    road.click(road.waitFor("detailBack"), "the detail's back control");
    road.expectScreen("WebConstatHubScreen");
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
}
// ==== Capture detail road (end) ====

// Signed out and in again ten times in a row: the gate never shows the
// enrolment to the enrolled account, not even for a moment. The relock is
// walked once above; here the session is locked straight away.
void signOutAndInTenTimes(Road& road) {
    int enrolments = 0;
    // Cuts the connection when the step ends, also when a check throws. The slot writes to a local
    // variable, so a signal that came after this function returned would write to memory that is
    // gone. Declared after the counter, it is destroyed before it.
    struct Watch {
        QMetaObject::Connection connection;
        ~Watch() { QObject::disconnect(connection); }
    } watch{QObject::connect(&road.app->gate(), &AuthChecker::screenChanged, [&enrolments](GateScreen screen) {
        if (screen == GateScreen::MfaEnrollment) ++enrolments;
    })};
    for (int i = 1; i <= 10; ++i) {
        localAuth.approve = false; // the unlock screen's own prompt is dismissed
        // Locks by setting the state directly, which spares ten rounds of minimising and waiting.
        road.container().read(isAppUnlockedProvider)->set(false);
        road.expectScreen("BiometricUnlockScreen");
        road.click(road.waitFor("signOutButton"), "sign out");
        road.expectScreen("LoginScreen");
        check(road.container().read(firebaseAuthProvider)->currentUser() == std::nullopt, "still signed in");
        localAuth.approve = true;
        signInAgain(road);
        // The counter is fed by the gate's signal and not by a look at the screen, so an enrolment
        // page that appeared and vanished between two polls still counts. It is never reset; the
        // message tells at which round it first rose.
        check(enrolments == 0, "the enrolment screen was shown to the enrolled account at sign-in " + std::to_string(i));
        say("sign-out and sign-in " + std::to_string(i) + " of 10");
    }
}

// ---- Help road: the FAQ in French then English, and a bug report the
// stand-in records. Home has no help button yet: the sidebar opens help.

tw::platform::Registry* facilities = nullptr; // kept by tarnwick_e2e_prepare

// The FAQ questions the user reads, in order.
QStringList faqQuestions(Road& road) {
    // Returns an empty list when the FAQ is not on show. Callers read it with value(), which gives
    // an empty string for an absent entry, so they can poll while the list is being rebuilt.
    QStringList questions;
    if (QWidget* list = road.find("faqList")) {
        for (QLabel* q : list->findChildren<QLabel*>(QStringLiteral("faqQuestion"))) questions << q->text();
    }
    return questions;
}

void sidebarOpensHelp(Road& road) {
    road.expectScreen("HomeScreen");
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarHelp")), "the help entry");
    road.expectScreen("HelpScreen");
    // Checked by name before one of the tiles is used, so that a tile that is absent is reported
    // here and not as a click that failed.
    check(road.find("helpTileFaq") != nullptr && road.find("helpTileBug") != nullptr &&
              road.find("helpTileFeedback") != nullptr,
          "the help screen lacks a tile");
}

void helpFaqInFrench(Road& road) {
    // The questions expected below are the French ones, so another language is reported as such
    // and not as wrong content.
    check(Translator::instance().language() == QStringLiteral("fr"), "the application is not in French");
    road.click(road.waitFor("helpTileFaq"), "the FAQ tile");
    road.expectScreen("FaqScreen");
    road.waitFor("faqList");
    const QStringList questions = faqQuestions(road);
    say("FAQ in French: " + questions.join(QStringLiteral(" | ")).toStdString());
    // The stand-in publishes three entries (ordre 1, 2, 3.7) and holds one draft back.
    check(questions.size() == 3, "the FAQ shows " + std::to_string(questions.size()) + " entries, not 3");
    check(questions.value(0) == QStringLiteral("Comment notarier un fichier ?"), "the first question is not the French one");
    // Both lookups give the first match, hence the header and the answer of the first question;
    // the answer becomes visible only when its question is opened.
    QWidget* header = road.find("faqList")->findChild<QWidget*>(QStringLiteral("faqHeader"));
    road.click(header, "the first question");
    auto* answer = road.find("faqList")->findChild<QLabel*>(QStringLiteral("faqAnswer"));
    check(answer != nullptr && answer->isVisible() && answer->text().startsWith(QStringLiteral("Ouvrez le hub")),
          "the first answer is not shown in French");
}

// The language is chosen as the mobile home's menu does: set, loaded, stored under `locale`.
void helpFaqInEnglish(Road& road) {
    Translator::instance().setLanguage(QStringLiteral("en"));
    // The FAQ stays open while the language changes, so it must rebuild its entries by itself. The
    // first question is polled until it is the English one.
    check(QTest::qWaitFor([&] { return faqQuestions(road).value(0) == QStringLiteral("How do I notarise a file?"); },
                          kScreenTimeoutMs),
          "the FAQ did not turn English");
    const QStringList questions = faqQuestions(road);
    say("FAQ in English: " + questions.join(QStringLiteral(" | ")).toStdString());
    check(questions.value(1) == QStringLiteral("How many credits does a proof cost?"), "the second question is not English");
    // The preferences are reached through the registry kept at the start, since the road has no
    // other way to them. The stored value is what the next start of the application would read.
    auto* prefs = facilities != nullptr ? tw::platform::facility<platform::PreferencesFacility>(*facilities) : nullptr;
    check(prefs != nullptr && prefs->getString(QStringLiteral("locale")) == QStringLiteral("en"),
          "the chosen language is not stored under locale");
    road.click(road.find("backButton"), "the FAQ's back arrow");
    road.expectScreen("HelpScreen");
}

void helpSendsBugReport(Road& road) {
    road.click(road.waitFor("helpTileBug"), "the bug tile");
    road.expectScreen("SupportReportScreen");
    const std::string message = "The certificate viewer stays blank after anchoring";
    road.type("messageField", message);
    road.click(road.waitFor("sendButton"), "the send button"); // enabled once the version is known
    road.expectScreen("HelpScreen");
    const json reports = road.control("GET", "/__standin/support/reports")["reports"];
    check(!reports.empty(), "the stand-in recorded no report");
    // The newest report is last, so earlier ones do not disturb the comparison.
    const json& last = reports.back();
    say("the stand-in recorded: " + last["report"].dump());
    check(last["uid"] == road.uid, "the report came from another user");
    check(last["report"]["kind"] == "bug" && last["report"]["message"] == message, "the report is not the one sent");
    // The locale is English because the FAQ step left the application so. The report therefore has
    // to be sent and checked before the language is changed back below.
    check(last["report"]["platform"] == "macos" && last["report"]["locale"] == "en", "platform or locale differ");
    // Ratings belong to feedback; the field has to be absent from a bug report and not merely
    // empty.
    check(!last["report"].contains("rating"), "a bug report carries a rating");
    check(!last["report"]["appVersion"].get<std::string>().empty(), "the report has no version");
    // Undoes the change made in the FAQ step, so the steps after the help road run in French
    // again.
    Translator::instance().setLanguage(QStringLiteral("fr"));
    road.click(road.find("backButton"), "the help screen's back arrow");
    road.expectScreen("HomeScreen");
}

// ---- End of the help road.

// ---- Billing and referral -------------------------------------------------
// The sidebar's billing entry, a pack bought through the stand-in's checkout
// page (the launcher's replacement keeps the address, the road pays it, then
// the window gets the focus back as when the user returns from the browser),
// and a friend's referral code applied from the referral screen.

double heldCredits(Road& road) {
    const auto& info = road.container().read(billingControllerProvider)->info();
    // A negative balance cannot occur, so -1 says that no figures have been loaded yet. Callers
    // that compute with the value wait until it is at least zero.
    return info ? info->profile.credits : -1;
}

// A widget of the window (dialogs are drawn over the screen, not inside it), once usable.
template <typename W = QWidget>
W* waitInWindow(Road& road, const char* objectName) {
    // Unlike Road::waitFor this searches the entire window. Where several widgets share the name,
    // the last usable one is returned, and one without any width is passed over, as it has not
    // been laid out yet.
    W* widget = nullptr;
    const bool usable = QTest::qWaitFor(
        [&] {
            widget = nullptr;
            for (W* w : road.window->findChildren<W*>(QString::fromLatin1(objectName))) {
                if (w->isVisible() && w->isEnabled() && w->width() > 0) widget = w;
            }
            return widget != nullptr;
        },
        kScreenTimeoutMs);
    check(usable, std::string("no usable ") + objectName + " in the window");
    return widget;
}

void sidebarOpensBilling(Road& road) {
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_5")), "entry 5");
    road.expectScreen("BillingScreen");
    auto* balance = road.waitFor<QLabel>("balanceValue");
    check(road.find("billingDesktopLayout") != nullptr, "the billing screen is not in its desktop layout");
    say("BillingScreen shows the balance " + QString::number(heldCredits(road)).toStdString());
    // The screen shows two decimals, so the held value is formatted in the same way before it is
    // looked for in the label.
    check(balance->text().contains(formatFixed(heldCredits(road), 2)), "the balance shown is not the one held");
}

void buyPackRefreshesBalance(Road& road) {
    // The balance is needed as a starting point. Taken before the figures are loaded, it would be
    // -1 and the expected sum would be wrong.
    check(QTest::qWaitFor([&] { return heldCredits(road) >= 0; }, kScreenTimeoutMs), "no figures held");
    const double before = heldCredits(road);
    // The certificate left its address here in an earlier step, so it is cleared to make sure that
    // the wait below sees the checkout's own.
    urlLauncher.opened = QUrl();
    road.click(road.waitFor("offerInstantButton"), "the instant offer's button");
    road.click(waitInWindow<QPushButton>(road, "promoContinue"), "continue without a promo code");
    check(QTest::qWaitFor([&] { return urlLauncher.opened.path().startsWith(QStringLiteral("/__standin/checkout/")); },
                          kScreenTimeoutMs),
          "the checkout page was not handed to the browser");
    say("checkout page opened: " + urlLauncher.opened.toString().toStdString());
    road.control("POST", urlLauncher.opened.path().toStdString());
    AppLifecycle& lifecycle = *road.container().read(appLifecycleProvider);
    // The refresh hangs on the return to the window, so leaving comes first and coming back
    // second. A real change of focus is not needed, as the two events are handed to the lifecycle
    // directly.
    lifecycle.handle(DesktopEvent::ApplicationDeactivated);
    QTest::qWait(100);
    lifecycle.handle(DesktopEvent::ApplicationActivated);
    // Exactly one credit more, the content of the instant offer. A purchase credited twice would
    // fail as well as one that was lost.
    check(QTest::qWaitFor([&] { return heldCredits(road) == before + 1; }, kScreenTimeoutMs),
          "the balance was not refreshed on return: " + std::to_string(heldCredits(road)));
    const QString shown = formatFixed(before + 1, 2);
    // A separate wait from the one on the held figure: the state changes first, and the label
    // follows when the screen has redrawn.
    check(QTest::qWaitFor(
              [&] {
                  auto* label = road.find<QLabel>("balanceValue");
                  return label != nullptr && label->isVisible() && label->text().contains(shown);
              },
              kScreenTimeoutMs),
          "the screen does not show the new balance");
    say("balance after the purchase: " + shown.toStdString());
}

void applyReferralCode(Road& road) {
    const std::string code = road.control("GET", "/__standin/referral/e2e-friend")["code"].get<std::string>();
    const double before = heldCredits(road);
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarReferral")), "the referral entry");
    road.expectTitledScreen("ReferralScreen");
    QWidget* entry = road.waitFor("applyCodeEntry");
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(12, 12));
    auto* field = waitInWindow<QLineEdit>(road, "referralCodeField");
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, QString::fromStdString(code));
    road.click(waitInWindow<QPushButton>(road, "codeApply"), "apply");
    // The dialog closes when the code has been accepted; the credits may follow later and are
    // waited for on their own.
    check(QTest::qWaitFor([&] { return ModalCard::current(road.window, "referralCodeDialog") == nullptr; }, kScreenTimeoutMs),
          "the code dialog stays open");
    // Asks only for a rise and not for an amount, so the step does not depend on how much a
    // referral is worth.
    check(QTest::qWaitFor([&] { return heldCredits(road) > before; }, kScreenTimeoutMs), "the code added no credits");
    say("referral code " + code + " applied; balance " + QString::number(heldCredits(road)).toStdString());
}
// ---- end of billing and referral ------------------------------------------

// ---- workspace road ------------------------------------------------------
// The signed-in account founds a workspace through the hub's creation form
// (its code is shown once, never said here), then joins another account's
// workspace by typing that account's code into the four fields.
void openWorkspaceHub(Road& road) {
    // Goes down to the home first, so the hub is opened from the sidebar whatever screen the
    // caller was on.
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_%1").arg(DesktopSidebar::Workspaces)),
               "the workspaces entry");
    road.expectScreen("WorkspaceHubScreen");
}

void workspaceCreatedThroughHub(Road& road) {
    openWorkspaceHub(road);
    road.click(road.waitFor("headerCreate"), "the hub's create button");
    road.expectScreen("CreateWorkspaceScreen");
    // Typed with two spaces on each side. The card is expected to show the name without them,
    // which the last check of the step looks at.
    road.type("nameField", "  Cabinet Brelvoy e2e  ");
    road.click(road.waitFor("createButton"), "the create button");
    auto* code = road.waitFor<QLabel>("inviteCode", 30000);
    const QByteArray shown = code->text().toUtf8();
    // Four groups of four characters and three separators make 19. The message does not show the
    // code, since the output is kept.
    check(shown.size() == 19, "the invitation code shown is not four groups of four");
    road.click(road.waitFor("closeButton"), "the success view's close button");
    road.expectScreen("WorkspaceHubScreen");
    QFile diagnostics(QDir::homePath() + QStringLiteral("/.local/share/Tarnwick/tarnwick_diagnostics.log"));
    // Passes when there is no log file, as the right side is evaluated only when the file could be
    // opened. If there is one, the code must not be in it.
    check(!diagnostics.open(QIODevice::ReadOnly) || !diagnostics.readAll().contains(shown),
          "the invitation code is in the diagnostic log");
    // The list listener brings it in (it polls every few seconds).
    QWidget* card = road.waitFor("workspaceCard0", 30000);
    auto* name = card->findChild<ElidedLabel*>(QStringLiteral("cardName"));
    check(name != nullptr && name->text().contains(QStringLiteral("Cabinet Brelvoy e2e")) &&
              !name->text().contains(QStringLiteral("  Cabinet")),
          "the hub does not list the workspace by its trimmed name");
    say("workspace created through the hub and listed");
}

void workspaceJoinedThroughHub(Road& road) {
    // Another account founds a workspace of its own, through the repository.
    const std::string other = "e2e-workspace-owner";
    // A token for another uid, valid for an hour, lets the road act as a second user without
    // signing the application out.
    const std::string token = road.control("POST", "/__standin/id-token", {{"uid", other}, {"ttlSeconds", 3600}})["idToken"];
    auto endpoint = road.container().read(firestoreEndpointProvider);
    // A client with a fixed identity, separate from the application's own. Sharing the
    // application's client would create the workspace in the name of the signed-in user, who could
    // then not join it as a stranger.
    auto client = std::make_shared<RestFirestoreClient>(std::make_shared<net::CurlHttpClient>(),
                                                        std::make_shared<FixedCurrentUser>(other, token), *endpoint);
    auto crypto = std::make_shared<WorkspaceCryptoService>();
    // The identity callback copies the uid, so it does not depend on the local variable for as
    // long as the repository may call it.
    WorkspaceRepository repo(client, crypto, [other] { return WorkspaceUser{other, other + "@example.org", std::nullopt}; });
    const std::string code = crypto->generateInviteCode();
    auto expiry = FirestoreTimestamp::now();
    // One hour from now, in seconds; the code must still be valid when it is typed in a few
    // moments.
    expiry.seconds += 3600;
    const WorkspaceModel founded =
        repo.createWorkspace("Étude partagée", std::nullopt, code, expiry, SecretBytes(secureRandomBytes(32)));

    openWorkspaceHub(road);
    road.click(road.waitFor("headerJoin"), "the hub's join button");
    road.expectScreen("JoinWorkspaceScreen");
    // Typed in lower case although the code is generated otherwise, so the join must accept
    // either. The three dashes are removed by the split, as each of the four fields takes one
    // group.
    const QStringList groups = QString::fromStdString(code).toLower().split(QLatin1Char('-'));
    check(groups.size() == 4, "the code has no four groups");
    for (int i = 0; i < 4; ++i) {
        // The field's name is built in a temporary that lives until the call has returned, so the
        // pointer passed on is valid throughout the typing.
        road.type(QStringLiteral("codeField%1").arg(i).toLatin1().constData(), groups[i].toStdString());
    }
    road.click(road.waitFor("joinButton"), "the join button");
    road.expectScreen("WorkspaceVaultScreen", 30000);
    // The vault's screen could be up for the workspace created before; its property says which one
    // it shows.
    check(road.visibleScreen()->property("workspaceId").toString().toStdString() == founded.id,
          "the vault shown is not the joined workspace's");
    const auto& state = road.container().read(workspaceProvider)->state();
    // Selected is not yet usable: the workspace key must be at hand as well, since without it
    // nothing in the vault could be decrypted.
    check(state.selectedWorkspaceId == founded.id && state.activeWmk.has_value(),
          "the joined workspace is not open: " + state.errorMessage.value_or(""));
    // Back from the vault: the hub, not the join screen.
    check(road.app->navigator().pop(), "the vault cannot be left");
    road.expectScreen("WorkspaceHubScreen");
    road.waitFor("workspaceCard1", 30000);
    say("workspace joined through the hub's join screen");
}
// ---- end of workspace road -------------------------------------------------

// ---- Workspace details sheet: the road's proof shared into a team
// workspace, fetched, decrypted and extracted by the workspace's own sheet.

template <typename T>
T finished(QFuture<T> future, const std::string& what) {
    // Waits by running the event loop, since blocking in result() would also stop whatever part of
    // the work has to finish on this thread. After it, result() returns at once.
    check(QTest::qWaitFor([&] { return future.isFinished(); }, 60000), what + " did not finish");
    return future.result();
}

// What the owner's step leaves for the member's.
std::string sharedWorkspaceCode;
// Set by the owner's step once the proof is shared, and read by the member's step, whose account
// has no record of the proof in its own local list.
std::string sharedProofHash;

// Extracts through the sheet of the open workspace into `folderName` and
// compares with the files the road notarised.
void extractThroughWorkspaceSheet(Road& road, const std::string& workspaceId, const std::string& fileHash,
                                  const char* folderName) {
    // Used for the owner and for the member. Each gives a folder of its own: with a shared one,
    // the files of the first extraction would satisfy the second without anything having been
    // extracted.
    workspace::openWorkspaceProofDetails(road.app, QString::fromStdString(workspaceId), QString::fromStdString(fileHash));
    ModalCard* sheet = nullptr;
    check(QTest::qWaitFor([&] { return (sheet = ModalCard::current(road.window, "workspaceProofDetails")) != nullptr; },
                          kScreenTimeoutMs),
          "the details sheet did not open");
    QPushButton* extract = nullptr;
    check(QTest::qWaitFor(
              [&] {
                  // The button exists only when the proof has been fetched and decrypted, so
                  // waiting for it covers both, and a minute is allowed.
                  extract = sheet->findChild<QPushButton*>(QStringLiteral("workspaceProofExtract"));
                  return extract != nullptr && extract->isVisible();
              },
              60000),
          "the sheet lists no files");
    const QDir folder(QDir::homePath() + QLatin1Char('/') + QString::fromLatin1(folderName));
    check(folder.mkpath(QStringLiteral(".")), "cannot make the extraction folder");
    fileSelector.next = folder.absolutePath();
    road.click(extract, "the sheet's extract button");
    const QDir evidence(QDir::homePath() + QStringLiteral("/e2e-evidence"));
    for (const char* name : {"constat.txt", "releve.csv"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        check(QTest::qWaitFor([&] { return QFile::exists(path); }, kScreenTimeoutMs),
              std::string(name) + " was not extracted from the workspace");
        QFile extracted(path), original(evidence.filePath(QString::fromLatin1(name)));
        // The reference is the folder of the picked files, so the comparison spans the whole way:
        // sealed, shared into the workspace, fetched and opened again.
        check(extracted.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly) &&
                  extracted.readAll() == original.readAll(),
              std::string(name) + " from the workspace differs from the file notarised");
    }
    road.click(sheet->findChild<QAbstractButton*>(QStringLiteral("workspaceProofClose")), "the sheet's close button");
    // The sheet must be gone before the next step, which looks sheets up by name in the same
    // window.
    check(QTest::qWaitFor([&] { return ModalCard::current(road.window, "workspaceProofDetails") == nullptr; },
                          kScreenTimeoutMs),
          "the details sheet did not close");
}

void workspaceDetailsSheetExtractsSharedProof(Road& road) {
    auto workspaces = road.container().read(workspaceProvider);
    check(workspaces != nullptr, "no workspace state");
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
    // The creation answers the invitation code; the workspace comes through the list.
    std::set<std::string> before;
    // The creation answers a code and not an identifier, so the new workspace is recognised by
    // comparing the identifiers before and after. The account already has workspaces from earlier
    // steps.
    for (const auto& w : workspaces->state().workspaces) before.insert(w.id);
    const std::optional<std::string> code =
        finished(workspaces->createWorkspace("Equipe du chantier", std::nullopt, std::nullopt), "the workspace creation");
    check(code.has_value(), "the workspace was not created");
    std::optional<std::string> id;
    check(QTest::qWaitFor(
              [&] {
                  for (const auto& w : workspaces->state().workspaces) {
                      if (!before.contains(w.id)) id = w.id;
                  }
                  return id.has_value();
              },
              30000),
          "the new workspace does not reach the list");
    // Waited for by hand, because `finished` returns the future's result and this future has none.
    QFuture<void> opened = workspaces->selectWorkspace(*id);
    check(QTest::qWaitFor([&] { return opened.isFinished(); }, 60000), "the workspace did not open");
    auto list = road.container().read(localNotarisationsProvider);
    check(!list->state()->empty(), "no local proof to share");
    // A copy, because the list may be replaced while the share runs the event loop. It is also the
    // record that is sent with the share.
    const NotarisationModel record = list->state()->front();
    WorkspaceShareRequest request;
    request.bundleId = record.fileHash;
    request.title = record.title;
    request.notarisationMap = record.toMap();
    // The archive is sealed with the user's own password. Handing it over with the share is what
    // lets a member open the files without being asked for one.
    request.filePassword = road.archivePassword;
    request.workspaceId = *id;
    check(finished(workspaces->shareBundleToWorkspace(request), "the share"), "the proof was not shared");
    // The share being finished says that it was sent; the proof still has to come back through the
    // workspace's list and be decrypted before the sheet can show it.
    check(QTest::qWaitFor([&] { return workspaces->state().decryptedBundles.contains(record.fileHash); }, 30000),
          "the shared proof does not reach the workspace's list");

    // Stored only after the proof has arrived, so an empty code tells the member's step that this
    // one did not get that far.
    sharedWorkspaceCode = *code;
    sharedProofHash = record.fileHash;
    extractThroughWorkspaceSheet(road, *id, record.fileHash, "e2e-workspace-extracted");
}

// The phrase of a second account: the onboarding, done once on this device, is not shown again.
void memberCreatesPhrase(Road& road) { writeDownPhrase(road, "HomeScreen"); }

// A second account joins with the code and opens the owner's proof: the
// backend serves the archive another account uploaded to a member's token.
void workspaceMemberExtractsSharedProof(Road& road) {
    check(!sharedWorkspaceCode.empty(), "no workspace was shared");
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
    // Copied before the sign-up overwrites the road, and handed to signBackIn at the end. Without
    // it the following steps would run as the member, who has neither the proof nor the captures.
    const Road owner = road;
    signUpAnotherAccount(road, "dominique.e2e@example.fr", "+33698765432");
    memberCreatesPhrase(road);
    auto workspaces = road.container().read(workspaceProvider);
    check(workspaces != nullptr, "no workspace state for the member");
    // Only the code goes from one account to the other, as between two people; the step passes no
    // identifier and no key along.
    const std::optional<std::string> joined = finished(workspaces->joinWorkspace(sharedWorkspaceCode), "the join");
    check(joined.has_value(), "the member could not join");
    check(QTest::qWaitFor([&] { return !workspaces->state().workspaces.empty(); }, 30000),
          "the joined workspace does not reach the member's list");
    const std::string id = workspaces->state().workspaces.back().id; // the one just joined
    QFuture<void> opened = workspaces->selectWorkspace(id);
    check(QTest::qWaitFor([&] { return opened.isFinished(); }, 60000), "the workspace did not open for the member");
    // Decrypted is what counts: the entry appears in this map only if the member obtained the
    // workspace's key through the code.
    check(QTest::qWaitFor([&] { return workspaces->state().decryptedBundles.contains(sharedProofHash); }, 30000),
          "the member does not see the shared proof");
    extractThroughWorkspaceSheet(road, id, sharedProofHash, "e2e-member-extracted");
    // The steps after this one are the owner's again.
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
    signBackIn(road, owner);
}

// ---- End of the workspace details sheet step.

struct Step {
    const char* name;
    // A plain function pointer, so a lambda without captures fits as well; whatever a step wants
    // to pass on has to go through the Road or a file-level variable.
    void (*run)(Road&);
};
// --- home road: begin ---
// Every sidebar entry and every tile of both dashboards opens its screen;
// those still standing in as titled pages end the step as pending.
void everyEntryAndTileOpensItsScreen(Road& road) {
    QStringList titled;
    // Ends each visit in the same state, so one screen that behaves oddly does not affect the
    // next. The short pause lets the home settle before its next control is looked up.
    const auto backHome = [&] {
        road.app->navigator().popToBottom();
        road.expectScreen("HomeScreen");
        QTest::qWait(150);
    };
    const auto opened = [&](const char* name, const std::string& how) {
        road.expectScreen(name);
        // A placeholder page is noted and the walk goes on, so that one run names all the screens
        // still to be built and not just the first.
        if (qobject_cast<TitledPage*>(road.visibleScreen()) != nullptr) titled << QString::fromLatin1(name);
        say(how + " opens " + name);
        backHome();
    };
    backHome();
    const std::pair<int, const char*> entries[] = {
        {DesktopSidebar::Hub, "NotarisationHubScreen"}, {DesktopSidebar::Workspaces, "WorkspaceHubScreen"},
        {DesktopSidebar::Audit, "AuditScreen"},         {DesktopSidebar::HashVerifier, "HashVerifierScreen"},
        {DesktopSidebar::Billing, "BillingScreen"},     {DesktopSidebar::Vault, "localVaultScreen"}};
    // The names of the sidebar's controls are made from the enumeration, so the table stays right
    // if the entries are put in another order.
    for (const auto& [entry, name] : entries) {
        road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_%1").arg(entry)),
                   "entry " + std::to_string(entry));
        opened(name, "sidebar entry " + std::to_string(entry));
    }
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarReferral")), "the referral entry");
    opened("ReferralScreen", "the sidebar's referral entry");
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarHelp")), "the help entry");
    opened("HelpScreen", "the sidebar's help entry");

    const std::pair<const char*, const char*> desktopTiles[] = {
        {"documentCard", "NewNotarisationScreen"}, {"webCaptureCard", "WebConstatHubScreen"},
        {"explorerTile", "NotarisationHubScreen"}, {"workspacesTile", "WorkspaceHubScreen"},
        {"verifierTile", "AuditScreen"}};
    // The tiles are looked up anew for each visit, as the home may have been rebuilt after the
    // return.
    for (const auto& [tile, name] : desktopTiles) {
        road.click(road.waitFor(tile), tile);
        opened(name, std::string("the wide home's ") + tile);
    }

    const QSize wide = road.window->size();
    // 390 is well below the limit of 1024, so the home must change to its narrow layout. The
    // height is kept, which means that some tiles lie below the visible part.
    road.window->resize(390, wide.height());
    check(QTest::qWaitFor([&] { return road.find("HomeMobileLayout") != nullptr; }, kScreenTimeoutMs),
          "the home shows no narrow dashboard at 390 wide");
    const std::pair<const char*, const char*> mobileTiles[] = {
        {"photoCard", "CertifiedPhotoScreen"},     {"videoCard", "CertifiedVideoScreen"},
        {"audioCard", "CertifiedAudioScreen"},     {"fileCard", "NewNotarisationScreen"},
        {"explorerTile", "NotarisationHubScreen"}, {"workspacesTile", "WorkspaceHubScreen"},
        {"verifierTile", "AuditScreen"},           {"hashVerifierTile", "HashVerifierScreen"},
        {"vaultTile", "localVaultScreen"},         {"buyChip", "BillingScreen"},
        {"referralEntry", "ReferralScreen"},       {"helpButton", "HelpScreen"}};
    for (const auto& [tile, name] : mobileTiles) {
        QWidget* control = nullptr;
        // Tiles below the fold are scrolled into view first.
        check(QTest::qWaitFor([&] { return (control = road.find(tile)) != nullptr; }, kScreenTimeoutMs),
              std::string("no ") + tile + " on the narrow home");
        // Scrolled first, because a user could not hit a tile outside the visible area. If there
        // is no scroll area the tile is used where it is.
        if (auto* area = road.find<QScrollArea>("homeScroll")) area->ensureWidgetVisible(control);
        QTest::qWait(50);
        road.click(road.waitFor(tile), tile);
        opened(name, std::string("the narrow home's ") + tile);
    }
    road.window->resize(wide);
    road.expectScreen("HomeScreen");
    titled.removeDuplicates();
    // Thrown at the very end, when every control has been tried and the size restored. Such an
    // ending counts as pending and not as failed, whereas a wrong screen has already thrown by
    // then.
    if (!titled.isEmpty()) throw StepPending("still titled pages: " + titled.join(QStringLiteral(", ")).toStdString());
}
// --- home road: end ---

// ---- Two accounts on one machine, then the first account on a fresh HOME
// (the script's second run, TARNWICK_E2E_ROAD=restore, fed the first run's
// account and phrase through the file TARNWICK_E2E_HANDOFF): begin ----
constexpr const char* kSecondEmail = "eloise.e2e@example.fr";
constexpr const char* kSecondPhone = "+33698765433";
// A valid phrase of the BIP-39 test vectors: the second account imports it.
constexpr const char* kSecondPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// The identity set-up's import: the phrase typed in, then the restore.
void importPhrase(Road& road, const std::string& phrase) {
    // Stops after the restore button and expects no screen, since that depends on the device: an
    // account on a device already set up goes home, one on a fresh device goes to the onboarding.
    road.click(road.waitFor("importButton"), "the identity set-up's import button");
    road.expectTitledScreen("SeedImportScreen");
    road.type("phraseInput", phrase);
    road.click(road.waitFor("restoreButton"), "the restore button");
}

// The vault from the sidebar, unlocked by the device-owner check that approves.
VaultLayout* openVault(Road& road) {
    localAuth.approve = true; // a sign-out's relock left the prompt dismissing
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_%1").arg(DesktopSidebar::Vault)),
               "the vault entry");
    road.expectScreen("localVaultScreen");
    auto* vault = qobject_cast<LocalVaultScreen*>(road.visibleScreen());
    // The layout is used directly by the callers, so a vault in its narrow form is refused here
    // and not found out by a null pointer later.
    check(vault != nullptr && vault->desktopLayout() != nullptr, "the vault shows no wide layout");
    VaultLayout* layout = vault->desktopLayout();
    check(QTest::qWaitFor([&] { return layout->controller().state().isUnlocked; }, kScreenTimeoutMs),
          "the vault did not unlock");
    // The layout belongs to the vault's screen, so the pointer is good only while that screen is
    // up; callers finish with it before they go back to the home.
    return layout;
}

void secondAccountSeesEmptyHubAndVault(Road& road) {
    road.app->navigator().popToBottom(); // from wherever the step before left the user
    road.expectScreen("HomeScreen");
    // The first account as the road knows it, for the comparison of the uids and for the way back
    // at the end.
    const Road first = road;
    localAuth.approve = true;
    signUpAnotherAccount(road, kSecondEmail, kSecondPhone);
    // Equal identifiers would make all the checks below worthless, since both accounts would then
    // share the same records by right.
    check(road.uid != first.uid, "the second account has the first one's uid");
    importPhrase(road, kSecondPhrase);
    road.expectTitledScreen("HomeScreen"); // the device finished its onboarding with the first account
    homeShowsSidebar(road);

    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_%1").arg(DesktopSidebar::Hub)),
               "the hub entry");
    road.expectScreen("NotarisationHubScreen");
    // An absence cannot be polled for: an empty list is also what is shown before anything has
    // been loaded. The hub is therefore given time to bring up a wrong entry.
    QTest::qWait(500); // the hub's list read and clean-up
    auto* records = road.find<QListView>("recordList");
    check(records == nullptr || records->model() == nullptr || records->model()->rowCount() == 0,
          "the second account's hub lists the first account's proof");
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");

    VaultLayout* vault = openVault(road);
    QTest::qWait(1000); // the automatic synchronisation's first pass
    // Looks at the vault from three sides: the rows, the cloud's content and the notice of
    // emptiness. A leak through only one of them would leave the others unsuspicious.
    check(vault->archiveList()->model()->rowCount() == 0, "the second account's vault lists the first account's proof");
    check(vault->controller().cloudMap().empty(), "the second account's vault shows the first account's cloud");
    check(vault->findChild<QWidget*>(QStringLiteral("vaultEmptyTitle")) != nullptr, "the vault does not say it is empty");
    const auto list = road.container().read(localNotarisationsProvider)->state();
    // A list that holds nothing yet is not accepted as an empty one: the state must be there and
    // contain no proof.
    check(list && list->empty(), "the second account's proof list is not empty");
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");

    // Back to the first account: its proof is there again.
    const std::string secondUid = road.uid;
    // The proof must survive the change of accounts: a separation achieved by deleting the first
    // account's records would pass everything above and fail here.
    signBackIn(road, first);
    check(QTest::qWaitFor(
              [&] {
                  const auto mine = road.container().read(localNotarisationsProvider)->state();
                  return mine && mine->size() == 1 && mine->front().fileHash == road.proofHash;
              },
              kScreenTimeoutMs),
          "the first account's proof is not back in its list");
    say("the second account (" + secondUid + ") saw an empty hub and vault; the first account has its proof");

    const QString handoff = qEnvironmentVariable("TARNWICK_E2E_HANDOFF");
    // Written only when the script asks for it. The road has been restored to the first account by
    // now, so the values are its own and not the second account's.
    if (!handoff.isEmpty()) {
        QFile file(handoff);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the hand-off file");
        file.write(QByteArray::fromStdString(json{{"email", road.email},
                                                  {"password", road.password},
                                                  {"phone", road.phone},
                                                  {"phrase", road.phrase},
                                                  {"proofHash", road.proofHash},
                                                  {"title", road.renamedTitle}}
                                                 .dump()));
    }
}

// Second run, fresh HOME: the first account signs in, imports its phrase,
// goes through the onboarding of this new device, and finds its proof
// restored from the cloud in the vault and the hub.
void readHandoff(Road& road) {
    QFile file(qEnvironmentVariable("TARNWICK_E2E_HANDOFF"));
    check(file.open(QIODevice::ReadOnly), "no hand-off file from the first run");
    // Parsed without exceptions: broken text gives a value that is no object, so the check below
    // reports it in plain words. The remaining fields are written together with the two tested
    // there.
    const json h = json::parse(file.readAll().toStdString(), nullptr, false);
    check(h.is_object() && h.contains("phrase") && h.contains("proofHash"), "the hand-off file is not readable");
    road.email = h["email"].get<std::string>();
    road.password = h["password"].get<std::string>();
    road.phone = h["phone"].get<std::string>();
    road.phrase = h["phrase"].get<std::string>();
    road.proofHash = h["proofHash"].get<std::string>();
    road.renamedTitle = h["title"].get<std::string>();
}

void restoreSignInOnFreshHome(Road& road) {
    readHandoff(road);
    road.expectScreen("LoginScreen");
    // Stops at the challenge, because on this device the code leads to the identity set-up and not
    // to the home, which signInAgain expects.
    enterPassword(road);
    road.typeCode(road.lastSmsCode());
    road.expectTitledScreen("SovereignSetupScreen"); // no phrase on this device
    // Dereferenced without a test, since the identity set-up is shown only to a signed-in account.
    // The uid is not in the hand-off file and is needed for the storage keys below.
    road.uid = road.container().read(firebaseAuthProvider)->currentUser()->uid;
}

void restoreImportsThePhrase(Road& road) {
    importPhrase(road, road.phrase);
    road.expectTitledScreen("OnboardingScreen");
    const auto stored = road.container().read(secureStorageServiceProvider)
                            ->readSecureData(SovereignIdentityService::storageKeyFor(road.uid));
    // The first run tested the storing of a generated phrase; this is the other way in, by import,
    // and it must end under the same key.
    check(stored && *stored == road.phrase, "the imported phrase is not stored under the user's key");
    finishOnboarding(road);
}

void restoreProofBackFromTheCloud(Road& road) {
    road.expectScreen("HomeScreen");
    VaultLayout* vault = openVault(road);
    // Searches for exactly one proof with the fingerprint from the first run. The list starts
    // empty on this device, so the entry can only come from the cloud.
    const auto restored = [&] {
        const auto mine = road.container().read(localNotarisationsProvider)->state();
        return mine && mine->size() == 1 && mine->front().fileHash == road.proofHash;
    };
    // Opening the vault is what sets the synchronisation going, which is why the vault is opened
    // before this wait although the list is read from elsewhere.
    check(QTest::qWaitFor(restored, 60000), "the proof was not restored from the cloud");
    const auto record = road.container().read(localNotarisationsProvider)->state()->front();
    // The cloud copy is the one backed up when the proof was made: the
    // detail's rename stays on the device that made it (a pass backs up only
    // what the cloud lacks).
    say("the proof came back from the cloud as \"" + record.title + "\"");
    check(record.txid && !record.txid->empty(), "the restored proof lost its transaction");
    check(QTest::qWaitFor([&] { return vault->archiveList()->model()->rowCount() == 1; }, kScreenTimeoutMs),
          "the vault does not list the restored proof");
    const auto password = road.container().read(secureStorageServiceProvider)
                              ->readSecureData("proof_password_" + road.proofHash + "_" + road.uid);
    // The password is stored under a key made of the fingerprint and the uid. Without it the
    // restored archive would be there, but the user would have to remember how it was sealed.
    check(password && *password == road.archivePassword, "the archive password was not restored");
    road.app->navigator().popToBottom();
    sidebarOpensHub(road);
    QListView* records = road.find<QListView>("recordList");
    // The fingerprint is compared in the row itself. The hub reads its list when it opens, so the
    // row may come a moment later.
    check(QTest::qWaitFor(
              [&] {
                  return records != nullptr && records->model() != nullptr && records->model()->rowCount() == 1 &&
                         records->model()->index(0, 0).data(HubRecordListModel::FileHashRole).toString().toStdString() ==
                             road.proofHash;
              },
              kScreenTimeoutMs),
          "the hub does not list the restored proof");
}

const Step kRestoreRoad[] = {
    {"restore_sign_in_on_fresh_home", restoreSignInOnFreshHome},
    {"restore_imports_the_phrase", restoreImportsThePhrase},
    {"restore_proof_back_from_the_cloud", restoreProofBackFromTheCloud},
};
// ---- Two accounts and the fresh HOME: end ----
// --- workspace vault road: begin ---
// The vault opens above the home through the routes (which find the running
// application's container from the calling page), shows its page, and its
// back button leaves the gate's route in place at either width.
void vaultOpensAboveHomeAndGoesBack(Road& road) {
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
    QTest::qWait(150);
    const QSize wide = road.window->size();
    // The first turn keeps the present width and the second takes 390, so both layouts are tried.
    // The way back differs too: the navigator in the wide one, the vault's own button in the
    // narrow one.
    for (const int width : {wide.width(), 390}) {
        road.window->resize(width, wide.height());
        QTest::qWait(150);
        // The identifier belongs to no workspace. The step is about the route and the page, which
        // must appear even when there is nothing to select.
        tw::workspace::openWorkspaceVault(road.app->navigator().topPage(), QStringLiteral("e2e-none"));
        road.expectScreen("WorkspaceVaultScreen");
        road.waitFor("vaultStats"); // whatever workspace is open, the vault page shows
        if (width >= 1024) {
            check(road.find("DesktopSidebar") != nullptr, "the wide vault shows no sidebar");
            road.app->navigator().popToBottom();
        } else {
            road.click(road.waitFor("vaultBack"), "the vault's back button");
        }
        road.expectScreen("HomeScreen");
        say("the vault opened and closed at " + std::to_string(width) + " wide");
    }
    road.window->resize(wide);
    road.expectScreen("HomeScreen");
}

// Also accepts a future without a result: for void the return statement is discarded when the
// template is compiled, so result() is never asked for. This is why the opening of a workspace can
// go through it as well.
template <typename T>
T vaultFinished(QFuture<T> f, const std::string& what) {
    check(QTest::qWaitFor([&] { return f.isFinished(); }, 60000), what + " never finished");
    if constexpr (!std::is_void_v<T>) return f.result();
}

// A widget anywhere in the window (dialogs are drawn over the screen), shown.
template <typename W = QWidget>
W* shownInWindow(Road& road, const char* name, const char* property = nullptr, const QString& value = {}) {
    // Returns the first match, where waitInWindow returns the last. With a property given, widgets
    // of the same name are told apart by its value, compared as text; this is how one row of the
    // folder picker is selected.
    W* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (W* w : road.window->findChildren<W*>(QString::fromLatin1(name))) {
                if (!w->isVisible() || !w->isEnabled()) continue;
                if (property && w->property(property).toString() != value) continue;
                found = w;
                return true;
            }
            return false;
        },
        kScreenTimeoutMs);
    check(found != nullptr, std::string("no ") + name + " in the window");
    return found;
}

// The notarised proof shared into a new workspace shows in its vault as the
// user's own card; a folder made through the vault's dialog receives it
// through the picker, and deleting the folder brings it back to the root.
void vaultShowsTheSharedProofAndFilesIt(Road& road) {
    // Depends on the notarisation of an earlier step; without the fingerprint the card could not
    // be told from others.
    check(!road.proofHash.empty(), "no notarised proof to share");
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
    auto notifier = road.container().read(workspaceProvider);
    check(vaultFinished(notifier->createWorkspace("Equipe e2e", std::nullopt, std::nullopt), "the creation").has_value(),
          "the workspace was not created");
    std::string id;
    // Found by its decrypted name, so the wait also proves that the name could be decrypted. The
    // name must be one that no earlier step used.
    check(QTest::qWaitFor(
              [&] {
                  for (const auto& w : notifier->state().workspaces) {
                      if (w.decryptedName == std::optional<std::string>("Equipe e2e")) id = w.id;
                  }
                  return !id.empty();
              },
              30000),
          "the new workspace never reached the list");
    check(vaultFinished(notifier->shareBundleToWorkspace(
                       {road.proofHash, "Partage e2e", std::nullopt, std::nullopt, {"e2e"}, road.renamedTitle, id}),
                   "the share"),
          "the proof was not shared");
    vaultFinished(notifier->selectWorkspace(id), "the opening");

    tw::workspace::openWorkspaceVault(road.app->navigator().topPage(), QString::fromStdString(id));
    road.expectScreen("WorkspaceVaultScreen");
    // Finds the card anew at each call and returns null when it is not on show. The cards are
    // replaced whenever the state changes, so a pointer kept across a wait could point to a
    // deleted one.
    auto cardOf = [&]() -> tw::workspace_vault::WorkspaceBundleCard* {
        for (auto* c : road.visibleScreen()->findChildren<tw::workspace_vault::WorkspaceBundleCard*>(
                 QStringLiteral("workspaceBundleCard"))) {
            if (c->isVisible() && c->data().bundleId == road.proofHash) return c;
        }
        return nullptr;
    };
    check(QTest::qWaitFor([&] { return cardOf() != nullptr; }, 30000), "the shared proof never showed in the vault");
    // The badge marks the user's own proofs. The card is tested for null again, as it may be
    // replaced between two polls.
    check(QTest::qWaitFor([&] { return cardOf() && !cardOf()->findChildren<QLabel*>(QStringLiteral("bundleMine")).empty(); },
                          kScreenTimeoutMs),
          "the user's own proof lacks its badge");
    say("the vault shows the shared proof " + road.proofHash.substr(0, 12) + "…");

    road.click(road.waitFor("vaultNewFolder"), "the new-folder button");
    QTest::keyClicks(shownInWindow<QLineEdit>(road, "folderNameField"), QStringLiteral("Dossier e2e"));
    road.click(shownInWindow(road, "createDirectoryConfirm"), "the creation");
    std::string folder;
    check(QTest::qWaitFor(
              [&] {
                  // The folder is found by its decrypted name, and its identifier is kept to pick
                  // the row later. The chip is waited for as well, since the state knows the
                  // folder before the page shows it.
                  for (const auto& [fid, plain] : notifier->state().decryptedDirectories) {
                      if (plain.name == "Dossier e2e") folder = fid;
                  }
                  return !folder.empty() && road.find("folderChip") != nullptr;
              },
              30000),
          "the new folder never showed");

    // the cards are built anew at each change of the state: take the one shown now
    tw::workspace_vault::WorkspaceBundleCard* card = nullptr;
    check(QTest::qWaitFor([&] { return (card = cardOf()) != nullptr; }, kScreenTimeoutMs), "the card went away");
    // Takes the menu's choice directly on the card, so the step does not depend on opening a
    // context menu. What follows is the same picker that the user would get.
    card->choose(QStringLiteral("move"));
    QWidget* row = shownInWindow(road, "pickerRow", "folderKey", QString::fromStdString(folder));
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    road.click(shownInWindow(road, "pickerPlace"), "the picker's place button");
    // Tells three cases apart: in a folder, at the root, which is an empty optional, and not in
    // the list at all, which gives "?". Without the last, a proof that had vanished would be taken
    // for one at the root.
    const auto folderOfProof = [&] {
        const auto it = notifier->state().decryptedBundles.find(road.proofHash);
        return it == notifier->state().decryptedBundles.end() ? std::optional<std::string>("?") : it->second.directoryId;
    };
    check(QTest::qWaitFor([&] { return folderOfProof() == folder; }, 30000), "the proof never reached the folder");
    // The state says where the proof is; this says that the page followed. The root must no longer
    // show it, or it would appear in two places.
    check(QTest::qWaitFor([&] { return cardOf() == nullptr; }, kScreenTimeoutMs), "the moved proof still shows at the root");

    road.click(road.waitFor("folderOptions"), "the folder's options");
    road.click(shownInWindow(road, "folderOptionDelete"), "the deletion entry");
    road.click(shownInWindow(road, "deleteFolderConfirm"), "the confirmation");
    // Both have to hold: the proof back at the root and the folder gone. If only the folder were
    // deleted, its content would point to a folder that does not exist and could not be reached.
    check(QTest::qWaitFor([&] { return folderOfProof() == std::nullopt && notifier->state().encryptedDirectories.empty(); },
                          30000),
          "the deleted folder's proof did not come back to the root");
    check(QTest::qWaitFor([&] { return cardOf() != nullptr; }, kScreenTimeoutMs), "the proof does not show at the root");
    say("the proof went into the folder and back to the root when the folder was deleted");
    road.app->navigator().popToBottom();
    road.expectScreen("HomeScreen");
}
// --- workspace vault road: end ---

const Step kRoad[] = {
    {"start_shows_login", startShowsLogin},
    {"sign_up", signUp},
    {"enrol_second_factor", enrolSecondFactor},
    {"create_phrase", createPhrase},
    {"phrase_stored_under_user_key", phraseStoredUnderUserKey},
    {"finish_onboarding", finishOnboarding},
    {"home_shows_sidebar", homeShowsSidebar},
    {"sidebar_opens_hub", sidebarOpensHub},
    {"hub_opens_new_notarisation", hubOpensNewNotarisation},
    {"pick_two_files", pickTwoFiles},
    {"notarise_proof_only", notariseProofOnly},
    {"result_closes_to_hub", resultClosesToHub},
    {"proof_anchored_in_local_list", proofAnchoredInLocalList},
    {"proof_in_hub_list", proofInHubList},
    {"hub_opens_proof_detail", hubOpensProofDetail},
    {"rename_in_management_tab", renameInManagementTab},
    {"renamed_proof_in_hub", renamedProofInHub},
    {"open_proof_decrypts", openProofDecrypts},
    {"files_extracted_byte_for_byte", filesExtractedByteForByte},
    {"container_exported_and_read", containerExportedAndRead},
    {"french_pdf_certificate", frenchPdfCertificate},
    {"verifier_checks_archive", verifierChecksArchive},
    {"minimise_then_restore_locks", minimiseThenRestoreLocks},
    {"unlock", unlock},
    {"unlock_returns_home", [](Road& road) { road.expectScreen("HomeScreen"); }},
    {"sign_out", signOut},
    // Public audit road (signed out).
    {"audit_proof_only_from_login", auditProofOnlyFromLogin},
    {"audit_full_archive_browses_files", auditFullArchiveBrowsesFiles},
    {"sign_in_again", signInAgain},
    // Web capture road.
    {"capture_list_opens", captureListOpens},
    {"capture_audit", captureAudit},
    {"capture_first_page", captureFirstPage},
    {"capture_follows_link", captureFollowsLink},
    {"capture_sealed", captureSealed},
    {"capture_in_list", captureInList},
    {"capture_archive_holds_pages", captureArchiveHoldsPages},
    // Capture detail road.
    {"capture_detail_opens", captureDetailOpens},
    {"capture_detail_verifies", captureDetailVerifies},
    {"capture_pdf_saved", capturePdfSaved},
    {"capture_package_saved", capturePackageSaved},
    // Public audit road: the sealed capture, audited.
    {"audit_capture_shows_report", auditCaptureShowsReport},
    // help road
    {"sidebar_opens_help", sidebarOpensHelp},
    {"help_faq_in_french", helpFaqInFrench},
    {"help_faq_in_english", helpFaqInEnglish},
    {"help_sends_bug_report", helpSendsBugReport},
    // Billing and referral.
    {"sidebar_opens_billing", sidebarOpensBilling},
    {"buy_pack_refreshes_balance", buyPackRefreshesBalance},
    {"apply_referral_code", applyReferralCode},
    {"sign_out_and_in_ten_times", signOutAndInTenTimes},
    // Workspace road.
    {"workspace_created_through_hub", workspaceCreatedThroughHub},
    {"workspace_joined_through_hub", workspaceJoinedThroughHub},
    // Workspace details sheet.
    {"workspace_details_sheet_extracts_shared_proof", workspaceDetailsSheetExtractsSharedProof},
    {"workspace_member_extracts_shared_proof", workspaceMemberExtractsSharedProof},
    // workspace vault road
    {"vault_opens_above_home_and_goes_back", vaultOpensAboveHomeAndGoesBack},
    {"vault_shows_the_shared_proof_and_files_it", vaultShowsTheSharedProofAndFilesIt},
    // Two accounts on one machine.
    {"second_account_sees_empty_hub_and_vault", secondAccountSeesEmptyHubAndVault},
    // home road (last: it ends as pending while some screen is still a titled page)
    {"every_entry_and_tile_opens_its_screen", everyEntryAndTileOpensItsScreen},
};

// Stops at the first step that does not pass, because each builds on what the ones before it left
// behind. It returns 1 for a failure and 0 both for a complete road and for a pending end; the
// printed lines tell these two apart. The array's length is deduced, so both roads can be passed
// without a count.
template <std::size_t N>
int walk(Road& road, const Step (&steps)[N]) {
    for (const Step& step : steps) {
        try {
            step.run(road);
            say(std::string("ok ") + step.name);
        } catch (const StepPending& e) {
            say(std::string("pending ") + step.name + ": " + e.what());
            return 0;
        } catch (const std::exception& e) {
            say(std::string("FAILED ") + step.name + ": " + e.what());
            return 1;
        }
    }
    say("road complete");
    return 0;
}

} // namespace

// Has C linkage and default visibility, so that the host can find it by its plain name after
// loading the library. It must run before the application first asks for these facilities; the
// registered objects are file-level ones and stay valid for the whole run.
extern "C" __attribute__((visibility("default"))) void tarnwick_e2e_prepare(tw::platform::Registry* registry) {
    // Kept because the help road reads a stored preference through the registry, and the steps
    // receive only the Road.
    facilities = registry;
    registry->registerFacility(tw::platform::LocalAuthFacility::kName, &localAuth);
    registry->registerFacility(tw::platform::FilePickerFacility::kName, &filePicker);
    registry->registerFacility(tw::platform::FileSelectorFacility::kName, &fileSelector);
    registry->registerFacility(tw::platform::UrlLauncherFacility::kName, &urlLauncher);
}

extern "C" __attribute__((visibility("default"))) void tarnwick_e2e_run(tw::platform::Registry*, QWidget* view) {
    // Deferred to the next turn of the event loop, so this function returns to the host first and
    // the road starts with the application running. With the view as context, the call is dropped
    // if the view is destroyed before then.
    QTimer::singleShot(0, view, [view] {
        Road road;
        road.window = view->window();
        road.app = view->findChild<MyApp*>();
        road.standin = qEnvironmentVariable("TARNWICK_E2E_STANDIN").toStdString();
        // Starts as a failure, so leaving without an application to walk through cannot be taken
        // for a success.
        int status = 1;
        if (road.app == nullptr) {
            say("FAILED start: the application is not shown");
        } else {
            // Any value other than "restore", an unset variable included, walks the full road.
            status = qEnvironmentVariable("TARNWICK_E2E_ROAD") == QLatin1String("restore") ? walk(road, kRestoreRoad)
                                                                                           : walk(road, kRoad);
        }
        // Ends the application's event loop with the road's result, which the script sees as the
        // exit code if the host returns it from its main function.
        QCoreApplication::exit(status);
    });
}
