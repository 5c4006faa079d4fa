// The end-to-end driver: loaded into the real host (TARNWICK_E2E_DRIVER, test
// builds only), it replaces device-owner authentication and then walks the
// road a new user takes through the running application's window, one
// function per step, finding widgets by object name and sending QTest events.
//
// A step whose screen is not built yet says so and ends the run as pending;
// the script decides which steps must have passed.

#include "core/net/CurlHttpClient.h"
#include "core/platform/Facilities.h"
#include "core/platform/PlatformRegistry.h"
#include "core/state/ProviderContainer.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/ui/Navigator.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/AuthRepository.h"
#include "features/auth/MfaService.h"
#include "features/auth/SessionState.h"
#include "features/shell/DesktopSidebar.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "main/MyApp.h"
#include "main/gate/AuthChecker.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tw;
using json = nlohmann::json;

constexpr int kScreenTimeoutMs = 20000;

void say(const std::string& line) {
    std::fprintf(stdout, "[E2E] %s\n", line.c_str());
    std::fflush(stdout);
}

// Device-owner authentication is the one facility replaced: PAM would need
// the machine account's password. It approves and counts the prompts.
class ApprovingLocalAuth final : public platform::LocalAuthFacility {
public:
    bool isAvailable() const override { return true; }
    bool canCheckBiometrics() override { return false; }
    bool isDeviceSupported() override { return true; }
    bool authenticate(QWidget*, const platform::DeviceOwnerPromptTexts&) override {
        ++prompts;
        return true;
    }
    std::atomic<int> prompts{0};
};
ApprovingLocalAuth localAuth;

struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct StepPending : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check(bool ok, const std::string& what) {
    if (!ok) throw StepFailure(what);
}

// What the road carries from one step to the next.
struct Road {
    QWidget* window = nullptr;
    MyApp* app = nullptr;
    std::string standin;
    std::string email = "camille.e2e@example.fr";
    std::string password = "Correct-Horse-42!";
    std::string phone = "+33612345678";
    std::string uid;
    std::string phrase;

    ProviderContainer& container() const { return app->container(); }

    // The screen the user sees: the top route, or the gate's screen when the gate is on top.
    QWidget* visibleScreen() const {
        QWidget* top = app->navigator().topPage();
        if (top == &app->gate()) return app->gate().currentScreen();
        return top;
    }
    QString visibleName() const {
        QWidget* s = visibleScreen();
        return s != nullptr ? s->objectName() : QStringLiteral("(none)");
    }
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
        QWidget* s = visibleScreen();
        return s != nullptr ? s->findChild<W*>(QString::fromLatin1(objectName)) : nullptr;
    }
    // The title the user reads: shown, translated (never a key).
    QString title() const {
        auto* label = find<QLabel>("title");
        check(label != nullptr && label->isVisible(), "no title on " + visibleName().toStdString());
        check(!label->text().isEmpty() && !label->text().startsWith(QStringLiteral("ui.")),
              "untranslated title: " + label->text().toStdString());
        return label->text();
    }
    void click(QWidget* widget, const std::string& what) const {
        check(widget != nullptr && widget->isVisible() && widget->isEnabled(), what + " cannot be clicked");
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // The stand-in's test controls.
    json control(const std::string& method, const std::string& path, const json& body = json()) const {
        net::CurlHttpClient http;
        net::HttpRequest request;
        request.method = method;
        request.url = standin + path;
        request.timeout = std::chrono::seconds(10);
        if (!body.is_null()) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = body.dump();
        }
        const net::HttpResponse response = http.send(request);
        check(response.status / 100 == 2, method + " " + path + " answered " + std::to_string(response.status));
        return response.body.empty() ? json() : json::parse(response.body);
    }
    std::string lastSmsCode() const {
        return control("GET", "/__standin/mfa/last-code?phoneNumber=%2B" + phone.substr(1))["code"].get<std::string>();
    }
};

// ---- Injections: what the screens still being built will do through the UI.
// Each is replaced by clicks and typing once its screen is in the gate.

// Sign-up (login screen -> sign-up screen): the account through the
// application's own repository, against the stand-in.
void injectSignUp(Road& road) {
    auto repository = road.container().read(authRepositoryProvider);
    const AuthResult result = repository->signUpWithEmailAndPassword(road.email, road.password);
    check(std::holds_alternative<firebase::AuthUser>(result), "sign-up refused");
    road.uid = std::get<firebase::AuthUser>(result).uid;
    road.container().read(pendingPhoneNumberProvider)->set(QString::fromStdString(road.phone));
}

// Enrolment (enrolment screen): the code the stand-in "sent", then the
// flags the enrolment screen sets.
void injectEnrolment(Road& road) {
    // The stand-in enrols verified addresses only; the verification link is followed here.
    road.control("POST", "/__standin/auth/accounts/" + road.uid, {{"emailVerified", true}});
    road.container().read(firebaseAuthProvider)->reload();
    auto mfa = road.container().read(mfaServiceProvider);
    std::string verificationId;
    std::string error;
    mfa->verifyPhoneNumberForEnrollment(
        road.phone, [&](const std::string& id) { verificationId = id; },
        [&](const firebase::FirebaseAuthException& e) { error = e.what(); });
    check(!verificationId.empty(), "the enrolment SMS was not sent: " + error);
    mfa->finalizeEnrollment(verificationId, road.lastSmsCode());
    road.container().read(isAppUnlockedProvider)->set(true);
    road.container().invalidate(mfaEnabledProvider);
}

// Phrase generation and quiz (identity set-up screens).
void injectPhrase(Road& road) {
    road.phrase = SovereignIdentityService::generateMnemonic();
    road.container().read(sovereignIdentityServiceProvider)->saveMnemonic(road.phrase).waitForFinished();
    road.container().invalidate(sovereignIdentityStateProvider);
}

// ---- The steps, in the order a new user meets them.

void startShowsLogin(Road& road) {
    road.expectScreen("LoginScreen");
    say("login screen shows \"" + road.title().toStdString() + "\"");
}

void signUp(Road& road) {
    injectSignUp(road);
    road.expectScreen("MfaEnrollmentScreen");
}

void enrolSecondFactor(Road& road) {
    injectEnrolment(road);
    road.expectScreen("SovereignSetupScreen");
}

void createPhrase(Road& road) {
    injectPhrase(road);
    road.expectScreen("OnboardingScreen");
}

void phraseStoredUnderUserKey(Road& road) {
    auto storage = road.container().read(secureStorageServiceProvider);
    const auto stored = storage->readSecureData(SovereignIdentityService::storageKeyFor(road.uid));
    check(stored && *stored == road.phrase, "the phrase is not stored under the user's key");
    // On disk the box holds it encrypted only.
    const QString box = QDir(qEnvironmentVariable("TARNWICK_DOCUMENTS_DIR",
                                                  QDir::homePath() + QStringLiteral("/Documents/Tarnwick")))
                            .filePath(QStringLiteral("tarnwick_secure_vault.twbox"));
    QFile file(box);
    check(file.open(QIODevice::ReadOnly), "no box file at " + box.toStdString());
    const QByteArray bytes = file.readAll();
    check(!bytes.contains(QByteArray::fromStdString(road.phrase)), "the phrase is in the box file in clear");
}

void finishOnboarding(Road& road) {
    road.title();
    road.click(road.find("finishButton"), "the onboarding's finish button");
    road.expectScreen("HomeScreen");
}

void homeShowsSidebar(Road& road) {
    auto* sidebar = road.find<DesktopSidebar>("DesktopSidebar");
    check(sidebar != nullptr && sidebar->isVisible(), "the home shows no sidebar at 1280 wide");
    check(sidebar->selectedIndex() == DesktopSidebar::Home, "the sidebar's home entry is not selected");
    auto* email = sidebar->findChild<QLabel*>(QStringLiteral("sidebarEmail"));
    check(email != nullptr && email->toolTip() == QString::fromStdString(road.email), "the sidebar shows another user");
}

void sidebarOpensHub(Road& road) {
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_1")), "entry 1");
    road.expectScreen("NotarisationHubScreen");
    check(road.app->navigator().depth() == 2, "the hub is not the one route above the gate");
}

void minimiseThenRestoreLocks(Road& road) {
    QWidget* window = road.window;
    window->showMinimized();
    check(QTest::qWaitFor([&] { return window->isMinimized(); }, 5000), "the window did not minimise");
    QTest::qWait(2500);
    window->showNormal();
    window->raise();
    window->activateWindow();
    road.expectScreen("BiometricUnlockScreen");
    check(road.app->navigator().depth() == 1, "the hub is still stacked above the unlock screen");
    say("unlock screen shows \"" + road.title().toStdString() + "\"");
}

void unlock(Road& road) {
    QWidget* button = road.find("unlockButton");
    if (button == nullptr) throw StepPending("the unlock screen has no unlockButton yet");
    const int before = localAuth.prompts;
    road.click(button, "the unlock button");
    check(QTest::qWaitFor([&] { return localAuth.prompts > before; }, 5000), "device-owner authentication never asked");
    road.expectScreen("HomeScreen");
}

void signOut(Road& road) {
    QWidget* button = road.find("signOutButton");
    if (button == nullptr) throw StepPending("no signOutButton on " + road.visibleName().toStdString() + " yet");
    road.click(button, "sign out");
    road.expectScreen("LoginScreen");
}

void signInAgain(Road& road) {
    auto* emailField = road.find("emailField");
    if (emailField == nullptr) throw StepPending("the login screen has no emailField yet");
    // Then: type e-mail and password, sign in, read the code with
    // road.lastSmsCode() into MfaVerificationScreen's code boxes, expect
    // BiometricUnlockScreen, unlock(), expect HomeScreen.
    throw StepPending("sign-in steps to be written with the login screen");
}

struct Step {
    const char* name;
    void (*run)(Road&);
};
const Step kRoad[] = {
    {"start_shows_login", startShowsLogin},
    {"sign_up", signUp},
    {"enrol_second_factor", enrolSecondFactor},
    {"create_phrase", createPhrase},
    {"phrase_stored_under_user_key", phraseStoredUnderUserKey},
    {"finish_onboarding", finishOnboarding},
    {"home_shows_sidebar", homeShowsSidebar},
    {"sidebar_opens_hub", sidebarOpensHub},
    {"minimise_then_restore_locks", minimiseThenRestoreLocks},
    {"unlock", unlock},
    {"unlock_returns_home", [](Road& road) { road.expectScreen("HomeScreen"); }},
    {"sign_out", signOut},
    {"sign_in_again", signInAgain},
};

int walk(Road& road) {
    for (const Step& step : kRoad) {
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

extern "C" __attribute__((visibility("default"))) void tarnwick_e2e_prepare(tw::platform::Registry* registry) {
    registry->registerFacility(tw::platform::LocalAuthFacility::kName, &localAuth);
}

extern "C" __attribute__((visibility("default"))) void tarnwick_e2e_run(tw::platform::Registry*, QWidget* view) {
    QTimer::singleShot(0, view, [view] {
        Road road;
        road.window = view->window();
        road.app = view->findChild<MyApp*>();
        road.standin = qEnvironmentVariable("TARNWICK_E2E_STANDIN").toStdString();
        int status = 1;
        if (road.app == nullptr) {
            say("FAILED start: the application is not shown");
        } else {
            status = walk(road);
        }
        QCoreApplication::exit(status);
    });
}
