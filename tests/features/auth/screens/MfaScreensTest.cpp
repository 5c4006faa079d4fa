#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/AuthRepository.h"
#include "core/config/BackendSettings.h"
#include "features/auth/MfaTestSupport.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/screens/EmailVerificationScreen.h"
#include "features/auth/screens/MfaVerificationScreen.h"
#include "features/auth/screens/SmsCodeBoxes.h"

#include <QApplication>
#include <QClipboard>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tw {
namespace {

using test::sessionStandin;

// Gives -1 when no box has the focus. No row expects that, so a lost focus fails the comparison.
int focusedBox(const SmsCodeBoxes& boxes) {
    for (int i = 0; i < SmsCodeBoxes::kLength; ++i) {
        if (boxes.box(i)->hasFocus()) return i;
    }
    return -1;
}

TEST(SmsCodeBoxes, FocusPasteAndCompletionRules) {
    struct Row {
        const char* name;
        QString before;   // box contents to start from, one character each ("." for empty)
        int focus;        // box focused before the keys
        QString keys;     // typed; "<" is a backspace, "^" pastes "123456"
        int focusAfter;
        QString codeAfter;
        int completions;
    };
    // For example, "123..." with the focus on box 2 and one backspace: that box is emptied, the
    // focus moves to box 1 and the code reads "12". In the last row the 6 completes the code once;
    // the backspace then empties box 5 and moves to box 4, and the count stays at 1.
    const Row rows[] = {
        {"a digit moves on", "......", 0, "4", 1, "4", 0},
        {"digits fill from the first box", "......", 0, "123", 3, "123", 0},
        {"the last box keeps the focus", "12345.", 5, "6", 5, "123456", 1},
        {"five boxes do not complete", "......", 0, "12345", 5, "12345", 0},
        {"the sixth digit completes", "......", 0, "123456", 5, "123456", 1},
        {"emptying a box moves back", "123...", 2, "<", 1, "12", 0},
        {"emptying the first box stays", "1.....", 0, "<", 0, "", 0},
        {"backspace in an empty box does nothing", "12....", 2, "<", 2, "12", 0},
        {"a full box refuses a second character", "1.....", 0, "7", 0, "1", 0},
        {"a paste is not spread over the boxes", "......", 0, "^", 1, "1", 0},
        {"no other filter applies", "......", 0, "a", 1, "a", 0},
        {"emptying the last box after completing moves back", "12345.", 5, "6<", 4, "12345", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new window for each row, so neither digits nor focus carry over.
        QWidget window;
        auto* boxes = new SmsCodeBoxes(&window);
        window.resize(390, 120);
        window.show();
        QApplication::setActiveWindow(&window);
        // The boxes are filled before the signal is connected and the focus is set, so this
        // preparation can't add to the completions or shift the starting point.
        for (int i = 0; i < SmsCodeBoxes::kLength; ++i) {
            if (row.before[i] != QLatin1Char('.')) boxes->box(i)->setText(row.before[i]);
        }
        int completions = 0;
        QObject::connect(boxes, &SmsCodeBoxes::completed, [&] { ++completions; });
        boxes->box(row.focus)->setFocus();
        for (const QChar key : row.keys) {
            // Looked up again for each key, because the key before it may have moved the focus.
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr) << "no widget has the focus";
            if (key == QLatin1Char('<')) {
                QTest::keyClick(target, Qt::Key_Backspace);
            } else if (key == QLatin1Char('^')) {
                QApplication::clipboard()->setText(QStringLiteral("123456"));
                // The paste goes to one box, which takes a single character: of "123456" only the
                // 1 arrives, and the focus moves on once.
                QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
            } else {
                QTest::keyClick(target, key.toLatin1());
            }
        }
        EXPECT_EQ(focusedBox(*boxes), row.focusAfter);
        EXPECT_EQ(boxes->code(), row.codeAfter);
        EXPECT_EQ(completions, row.completions);
    }
}

// Counts the service's calls; code checks wait until released.
class CountingMfaService final : public MfaService {
public:
    // Both counters are atomic because the screen calls the service from another thread while the
    // test reads them.
    std::atomic<int> sends{0};
    std::atomic<int> checks{0};
    // Can be fulfilled once per service. After that, further checks no longer wait.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set it before the screen is opened: it is a plain bool that the checking thread reads.
    bool accept = false; // else every code is refused

    // Answers at once and never reports a failure, so the screen gets its verification id without
    // a server.
    void sendVerificationCodeForLoginREST(const std::string&, const std::string&, const std::optional<std::string>&,
                                          const OnCodeSent& onCodeSent, const OnFailure&) override {
        ++sends;
        onCodeSent("verification-1");
    }
    firebase::AuthUser solveMfaChallengeREST(const std::string&, const std::string&, const std::string&) override {
        // Counted before the wait, so a count of 1 tells the test that a check is under way and
        // still held.
        ++checks;
        released.wait();
        if (accept) return firebase::AuthUser{"accepted-uid", "accepted@example.com", true, {}};
        // The test expects the screen's own translated text for a refused code, not this message.
        throw PlainFailure(QStringLiteral("Code invalide."));
    }
};

class MfaScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        Translator::instance().load(QStringLiteral("fr"));
        sessionStandin().clearScripts();
        auth_ = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), keys_,
                                                             std::make_shared<net::CurlHttpClient>());
    }

    // A window holding a navigator whose bottom page stands for the login screen.
    struct Host {
        // Declared before the navigator, which is created as its child and is deleted along with
        // it.
        QWidget window;
        Navigator* navigator;
        explicit Host(QSize size = {390, 844}) : navigator(new Navigator(&window)) {
            auto* layout = new QVBoxLayout(&window);
            layout->addWidget(navigator);
            // The bottom page makes the depth 1, so an open challenge screen means 2 and a closed
            // one 1 again.
            navigator->push(createDesktopRoute(new QLabel(QStringLiteral("login"))));
            window.resize(size);
            window.show();
            // Keys go to the focused widget, which only an active window has.
            QApplication::setActiveWindow(&window);
        }
    };

    // The service is shared with the caller, who can go on reading its counters and release its
    // checks. Auth and credentials are passed as their base types, as the providers are not tied
    // to the classes used here.
    std::unique_ptr<ProviderContainer> container(std::shared_ptr<MfaService> service) {
        return std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
            overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth_)),
            overrideWithValue(credentialStoreProvider, static_cast<SecretStore*>(&keys_)),
            overrideWithValue(mfaServiceProvider, std::move(service))});
    }

    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded.
    static void type(const QString& digits) {
        for (const QChar d : digits) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr) << "no widget has the focus";
            QTest::keyClick(focused, d.toLatin1());
        }
    }

    InMemorySecretStore keys_;
    std::shared_ptr<firebase::RestFirebaseAuth> auth_;
};

TEST_F(MfaScreensTest, SignInChallengeSolvedThroughTheScreen) {
    const std::string phone = "+33677889900";
    const std::string email = test::uniqueEmail("screen");
    const std::string uid = test::createAccount(email, "pw-123456", phone);
    // A repository of its own makes the first sign-in step. Its failure carries the pending
    // credential that the screen needs to ask for a code and check it.
    AuthRepository::Dependencies deps;
    deps.auth = auth_;
    deps.http = std::make_shared<net::CurlHttpClient>();
    deps.backendBaseUrl = [] { return sessionStandin().baseUrl(); };
    deps.appCheckToken = [] { return std::optional<std::string>(""); };
    const AuthResult login = AuthRepository(deps).signInWithEmailAndPassword(email, "pw-123456");
    ASSERT_TRUE(std::holds_alternative<AuthFailure>(login));
    const AuthFailure& failure = std::get<AuthFailure>(login);
    // The screen handles only challenges with this flag; without it no code would be requested.
    ASSERT_TRUE(failure.isRestMfa);

    auto recorder = std::make_shared<test::RecordingClient>();
    auto c = container(test::standinMfaService(auth_, recorder));
    Host host;
    // Started before the screen is created, so that the line logged on creation is counted.
    test::LogWatch log;
    auto* screen = new MfaVerificationScreen(*c, MfaChallenge::fromFailure(failure));
    host.navigator->push(createDesktopRoute(screen));
    // The screen is deleted once its route is gone, so the wait below asks this pointer instead of
    // touching the screen.
    QPointer<MfaVerificationScreen> alive(screen);

    // The code goes out on opening: busy, buttons hidden behind the progress ring.
    EXPECT_TRUE(screen->state().busy);
    EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("verifyButton"))->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return !screen->state().busy; }));
    ASSERT_TRUE(screen->state().verificationId);
    EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("subtitle"))->text().endsWith(
        QStringLiteral(" (") + QString::fromStdString(phone) + QLatin1Char(')')))
        << "the phone as the backend gave it";
    EXPECT_EQ(log.count("[MFA_SCREEN] MfaVerificationScreen créé. isRestMfa=true, hints=null"), 1);

    const std::string code = test::lastCodeSentTo(phone);
    screen->codeBoxes()->box(0)->setFocus();
    type(QString::fromStdString(code));
    // Either sign will do: the screen may leave the navigator before it is deleted.
    ASSERT_TRUE(test::waitUntil([&] { return alive.isNull() || host.navigator->depth() == 1; }));
    EXPECT_EQ(host.navigator->depth(), 1) << "the screen closed itself";
    // The challenge was solved for the account created above, through the same auth object that
    // the container uses.
    EXPECT_EQ(auth_->uid(), uid);
    EXPECT_TRUE(c->read(isAppUnlockedProvider)->state());
    ASSERT_TRUE(c->read(authControllerProvider)->state().user);
    EXPECT_EQ(c->read(authControllerProvider)->state().user->uid, uid);
    // The sign-in here saved nothing and relayed nothing.
    for (const std::string& secret : {*failure.mfaPendingCredential, code}) EXPECT_FALSE(log.mentions(secret));
}

TEST_F(MfaScreensTest, ASixthDigitTypedWhileBusyIsIgnoredAndAWrongCodeKeepsTheDigits) {
    auto service = std::make_shared<CountingMfaService>();
    auto c = container(service);
    Host host;
    // The literal ids are enough, since the counting service ignores its arguments. No phone
    // number is given, so the subtitle has no number in brackets.
    auto* screen = new MfaVerificationScreen(*c, MfaChallenge{"pending", "enrolment", std::nullopt, true});
    host.navigator->push(createDesktopRoute(screen));
    ASSERT_TRUE(test::waitUntil([&] { return screen->state().verificationId.has_value() && !screen->state().busy; }));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), translate("auth.two_factor.subtitle"));

    screen->codeBoxes()->box(0)->setFocus();
    type(QStringLiteral("12345"));
    EXPECT_EQ(service->checks, 0) << "five boxes do not verify";
    type(QStringLiteral("6"));
    // The check is now blocked inside the service, which keeps the screen busy for the keys that
    // follow.
    ASSERT_TRUE(test::waitUntil([&] { return service->checks == 1; }));
    EXPECT_TRUE(screen->state().busy);
    // The last digit changed while the check runs: all six are filled again.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The backspace empties the sixth box and sends the focus to the fifth, so the sixth has to be
    // focused again for the 7.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    screen->codeBoxes()->box(5)->setFocus();
    type(QStringLiteral("7"));
    // A second check would start on another thread, so it is given time to be counted.
    QTest::qWait(50);
    EXPECT_EQ(service->checks, 1) << "one code is never checked twice";

    service->release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return !screen->state().busy; }));
    EXPECT_EQ(screen->state().error, translate("ui.mfa_verification_screen.code_invalide_ou_expire"));
    // The refused code was 123456; the 7 typed in the meantime stays in place of the 6.
    EXPECT_EQ(screen->codeBoxes()->code(), QStringLiteral("123457"));
    EXPECT_EQ(host.navigator->depth(), 2);
    // A refused code doesn't make the screen request a new one.
    EXPECT_EQ(service->sends, 1);

    // The back arrow drops the challenge.
    QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_EQ(host.navigator->depth(), 1);
}

TEST_F(MfaScreensTest, ChallengeWithoutRestFlagOrFieldsShowsTheUnexpectedErrorWithCopyableDetails) {
    auto clock = std::make_shared<ManualClock>();
    QString clipboard;
    // Copied text goes into the local string and not to the system clipboard, and the toast runs
    // on a clock that this test never moves forward.
    setCopyFeedbackHooks({clock, [&](const QString& text) { clipboard = text; }, {}});
    struct Row {
        const char* name;
        MfaChallenge challenge;
        QString details;
    };
    // Each row lacks one thing the screen insists on: the backend flag, or the pending credential.
    // In both cases it has to stop before calling the service, with a general message for the user
    // and the exact reason in the details.
    const Row rows[] = {
        {"not a backend challenge", MfaChallenge{"p", "e", std::nullopt, false},
         QStringLiteral("Exception: ") + translate("ui.mfa_verification_screen.resolver_natif_est_requis_pour")},
        {"no pending credential", MfaChallenge{std::nullopt, "e", std::nullopt, true},
         QStringLiteral("Exception: ") + translate("ui.mfa_verification_screen.defi_incomplet")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto service = std::make_shared<CountingMfaService>();
        auto c = container(service);
        Host host;
        auto* screen = new MfaVerificationScreen(*c, row.challenge);
        host.navigator->push(createDesktopRoute(screen));
        ASSERT_TRUE(test::waitUntil([&] { return !screen->state().busy; }));
        EXPECT_EQ(screen->state().error, translate("ui.mfa_verification_screen.une_erreur_inattendue_est_survenue"));
        EXPECT_EQ(screen->state().technicalDetails, row.details);
        EXPECT_FALSE(screen->state().verificationId);
        EXPECT_EQ(service->sends, 0);

        auto* details = screen->findChild<LongPressFrame*>(QStringLiteral("technicalDetails"));
        ASSERT_TRUE(details->isVisible());
        QTest::mousePress(details, Qt::LeftButton);
        // Waits in real time past the long-press limit; the extra 150 ms leave room for a slow
        // timer.
        QTest::qWait(LongPressFrame::kLongPressMs + 150);
        QTest::mouseRelease(details, Qt::LeftButton);
        EXPECT_EQ(clipboard, row.details);
        ASSERT_NE(currentCopiedToast(), nullptr);
        EXPECT_EQ(currentCopiedToast()->findChild<QLabel*>(QStringLiteral("message"))->text(),
                  translate("ui.mfa_verification_screen.details_de_l_erreur_copies"));
        // Six digits never reach the service without a verification id.
        screen->codeBoxes()->box(0)->setFocus();
        type(QStringLiteral("123456"));
        EXPECT_EQ(service->checks, 0);
    }
    // The hook refers to the local clipboard string, so it is taken out before that string goes
    // out of scope.
    resetCopyFeedbackHooks();
}

TEST_F(MfaScreensTest, EmailScreenSendsOnOpeningAndChecksOnlyWhenAsked) {
    const std::string email = test::uniqueEmail("verify-mail");
    const std::string uid = auth_->createUserWithEmailAndPassword(email, "pw-123456").uid;
    auto c = container(test::standinMfaService(auth_, std::make_shared<test::RecordingClient>()));
    Host host({1280, 800});
    int verified = 0;
    int cancelled = 0;
    auto oobCount = [&] {
        int n = 0;
        for (const auto& r : sessionStandin().control("GET", "/__standin/auth/oob-requests")) {
            n += r["requestType"] == "VERIFY_EMAIL" && r["email"] == email;
        }
        return n;
    };
    // Clears the recorded requests so that the body examined below is the one this screen sent.
    sessionStandin().clearRequests();
    // The stand-in takes its time over each e-mail, so the button is seen
    // while sending however fast the machine is.
    const auto holdNextEmail = [] {
        sessionStandin().script({{"method", "POST"},
                                 {"path", "/identitytoolkit.googleapis.com/v1/accounts:sendOobCode"},
                                 {"delayMs", 1500},
                                 {"times", 1}});
    };
    // Has to be in place before the screen exists, since opening it sends the first e-mail. The
    // script applies once, so it is set again before the resend.
    holdNextEmail();
    auto* screen = new EmailVerificationScreen(*c, [&] { ++verified; }, [&] { ++cancelled; });
    host.navigator->push(createDesktopRoute(screen));
    auto* resend = screen->findChild<QPushButton*>(QStringLiteral("resendButton"));
    EXPECT_FALSE(resend->isEnabled()) << "disabled from the start of a send";
    EXPECT_EQ(resend->text(), translate("ui.email_verification_screen.envoi_en_cours"));
    ASSERT_TRUE(test::waitUntil([&] { return resend->isEnabled(); }));
    EXPECT_EQ(oobCount(), 1) << "one e-mail on opening, without a tap";
    EXPECT_EQ(currentSnackBar()->findChild<QLabel*>()->text(),
              translate("ui.email_verification_screen.e_mail_de_verification_envoye"));
    // Keeps the last matching request; at this point just one e-mail has been sent.
    nlohmann::json sendBody;
    for (const auto& r : sessionStandin().requests()) {
        if (r["path"].get<std::string>().find("sendOobCode") != std::string::npos) sendBody = r["body"];
    }
    EXPECT_EQ(sendBody["continueUrl"], BackendSettings::appHostUrl() + "/auth/verify-email");
    EXPECT_EQ(sendBody["canHandleCodeInApp"], true);
    EXPECT_EQ(sendBody["androidMinimumVersion"], "1");

    // Not verified yet: a message, nothing else changes.
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("checkButton")), Qt::LeftButton);
    // The snack bar of the first send may still be showing, so the wait compares the text and
    // doesn't just look for a bar.
    ASSERT_TRUE(test::waitUntil([&] {
        return currentSnackBar() && currentSnackBar()->findChild<QLabel*>()->text() ==
                                        translate("ui.email_verification_screen.e_mail_non_encore_verifie");
    }));
    EXPECT_EQ(verified, 0);
    EXPECT_EQ(oobCount(), 1);

    holdNextEmail();
    QTest::mouseClick(resend, Qt::LeftButton);
    EXPECT_FALSE(resend->isEnabled());
    QTest::mouseClick(resend, Qt::LeftButton); // ignored while sending
    ASSERT_TRUE(test::waitUntil([&] { return resend->isEnabled(); }));
    // One e-mail on opening and one for the first click; the second click added none.
    EXPECT_EQ(oobCount(), 2);

    sessionStandin().control("POST", "/__standin/auth/accounts/" + uid, {{"emailVerified", true}});
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("checkButton")), Qt::LeftButton);
    // The address was already verified on the server, but the callback runs only after the check
    // button is pressed.
    ASSERT_TRUE(test::waitUntil([&] { return verified == 1; }));
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
}

// Closing by taking off the top page would remove the wrong one here, so the order matters: the
// check has to be out before the other page is pushed, and is released only afterwards.
TEST_F(MfaScreensTest, ASolvedChallengeRemovesItsOwnRouteNotTheOneAboveIt) {
    auto service = std::make_shared<CountingMfaService>();
    service->accept = true;
    auto c = container(service);
    Host host;
    auto* screen = new MfaVerificationScreen(*c, MfaChallenge{"pending", "enrolment", std::nullopt, true});
    host.navigator->push(createDesktopRoute(screen));
    QPointer<MfaVerificationScreen> alive(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->state().verificationId.has_value() && !screen->state().busy; }));
    screen->codeBoxes()->box(0)->setFocus();
    type(QStringLiteral("123456"));
    ASSERT_TRUE(test::waitUntil([&] { return service->checks == 1; }));

    // Something else comes on top while the code is checked.
    auto* above = new QLabel(QStringLiteral("above"));
    // The stack is now login, challenge and this page, a depth of 3.
    host.navigator->push(createDesktopRoute(above));
    service->release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return alive.isNull(); }));
    // A depth of 2 alone doesn't prove much, since removing the top page would give 2 as well. The
    // check of topPage() tells the two cases apart.
    EXPECT_EQ(host.navigator->depth(), 2);
    EXPECT_EQ(host.navigator->topPage(), above) << "the page above stays";
    EXPECT_TRUE(c->read(isAppUnlockedProvider)->state());
}

} // namespace
} // namespace tw
