#include "features/auth/screens/SignInTestSupport.h"

#include "core/ui/widgets/ModalCard.h"
#include "features/auth/screens/EmailVerificationScreen.h"
#include "features/auth/screens/MfaEnrollmentScreen.h"
#include "features/auth/screens/PhoneField.h"
#include "features/auth/screens/SmsCodeBoxes.h"

#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tw {
namespace {

using namespace test;
using Step = MfaEnrollmentScreen::Step;

// The refusal that the screen should answer with a silent re-authentication instead of an error.
// Only when it comes back a second time is its platformMessage() shown.
firebase::FirebaseAuthException firstFactorRefused() {
    return firebase::FirebaseAuthException("unsupported-first-factor",
                                           "UNSUPPORTED_FIRST_FACTOR : A second factor needs a verified first factor.");
}

// The stand-in's SMS service, whose first requests are refused as from a stale first factor.
class RefusingFirstRequests final : public MfaService {
public:
    RefusingFirstRequests(Dependencies deps, int refusals) : MfaService(std::move(deps)), refusals_(refusals) {}
    // Atomic because the service's thread counts while the test's thread reads.
    std::atomic<int> requests{0};

    void verifyPhoneNumberForEnrollment(const std::string& phoneNumber, const OnCodeSent& onCodeSent,
                                        const OnAuthError& onError) override {
        // The comparison uses the count before this call. With one refusal, the first request
        // compares 0 < 1 and is refused, the second compares 1 < 1 and goes on to the real
        // service.
        if (requests++ < refusals_) {
            onError(firstFactorRefused());
            return;
        }
        MfaService::verifyPhoneNumberForEnrollment(phoneNumber, onCodeSent, onError);
    }

private:
    int refusals_;
};

// Answers each enrolment request as scripted (nothing: the code is sent);
// the enrolment itself waits until released when asked to, then fails.
class ScriptedEnrolment final : public MfaService {
public:
    // Indexed by request, counting from 0. An empty entry, or a request past the end, means that
    // the code is sent.
    std::vector<std::optional<firebase::FirebaseAuthException>> answers;
    std::atomic<int> requests{0};
    std::atomic<int> enrolments{0};
    // Not guarded by a lock, so read it only after the screen has stopped being busy.
    std::vector<std::string> numbers;
    bool holdEnrolment = false;
    std::promise<void> release;
    // A shared future can be waited on by more than one call, and once released it lets later
    // calls through at once. The promise itself can be fulfilled only once; a second set_value()
    // throws.
    std::shared_future<void> released = release.get_future().share();

    // Keeps the first request out until releaseFirst is fulfilled; later requests are not held.
    bool holdFirstRequest = false;
    std::promise<void> releaseFirst;
    std::shared_future<void> firstReleased = releaseFirst.get_future().share();

    void verifyPhoneNumberForEnrollment(const std::string& phoneNumber, const OnCodeSent& onCodeSent,
                                        const OnAuthError& onError) override {
        // The index is taken and the number noted before any wait, so a test can see that a
        // request is out while it is still held.
        const int i = requests++;
        numbers.push_back(phoneNumber);
        if (i == 0 && holdFirstRequest) firstReleased.wait();
        if (i < static_cast<int>(answers.size()) && answers[static_cast<std::size_t>(i)]) {
            onError(*answers[static_cast<std::size_t>(i)]);
            return;
        }
        // The id carries the request's index, which tells a test whose code the screen expects:
        // the second request gives "verification-1".
        onCodeSent("verification-" + std::to_string(i));
    }
    // Never succeeds, so it serves only tests of what the screen does before and after a failure.
    // A test that sets holdEnrolment has to fulfil release, or this call does not return.
    firebase::AuthUser finalizeEnrollment(const std::string&, const std::string&) override {
        ++enrolments;
        if (holdEnrolment) released.wait();
        throw firebase::FirebaseAuthException("invalid-verification-code", "The SMS code is invalid.");
    }
};

// Only the first box is given the focus. Each further digit goes to the widget that has the focus
// by then, so the helper relies on the boxes moving it on by themselves.
void typeCode(SmsCodeBoxes* boxes, const std::string& code) {
    boxes->box(0)->setFocus();
    for (const char digit : code) QTest::keyClick(QApplication::focusWidget(), digit);
}

TEST(MfaEnrollmentScreen, StaleFirstFactorReauthenticatesOnceWithTheSavedPasswordThenEnrols) {
    // The service needs the auth object that the session creates, so it is built inside the
    // factory and kept here for its counter.
    std::shared_ptr<RefusingFirstRequests> service;
    ScreenSession s(ScreenSession::Options{std::nullopt, [&](std::shared_ptr<firebase::FirebaseAuth> auth) {
        service = std::make_shared<RefusingFirstRequests>(standinMfaDependencies(auth, std::make_shared<RecordingClient>()), 1);
        return std::shared_ptr<MfaService>(service);
    }, {}});
    const std::string email = uniqueEmail("enrol");
    signUpVerified(*s.auth, email);
    // The silent re-authentication signs in with these two entries; without them the screen can
    // only report an expired session.
    s.credentials.write(AuthController::kEmailItem, email);
    s.credentials.write(AuthController::kPasswordItem, "pw-123456");
    // The requests made so far are forgotten, so the count of password sign-ins below covers the
    // screen alone.
    sessionStandin().clearRequests();
    LogWatch log;
    const std::string phone = "+33611223344";
    auto* screen = s.show(new MfaEnrollmentScreen(*s.container, QString::fromStdString(phone)));

    // Sent without a tap: refused, re-authenticated, sent again.
    ASSERT_TRUE(waitUntil([&] { return screen->state().step == Step::CodeVerification; }));
    // The refused request and the one repeated after the re-authentication.
    EXPECT_EQ(service->requests, 2);
    EXPECT_TRUE(screen->state().reauthenticationTried);
    EXPECT_FALSE(screen->state().error);
    int reauthentications = 0;
    for (const auto& r : sessionStandin().requests()) {
        reauthentications += r["path"].get<std::string>().find("signInWithPassword") != std::string::npos;
    }
    EXPECT_EQ(reauthentications, 1) << "one silent re-authentication with the saved password";
    // The number is shown in two parts: +33611223344 becomes country code 33 and national number
    // 611223344.
    EXPECT_EQ(child<QLabel>(screen, "codeSentTo")->text(),
              translate("ui.mfa_enrollment_screen.code_envoye_au",
                        {{QStringLiteral("countryCode"), QStringLiteral("33")}, {QStringLiteral("nsn"), QStringLiteral("611223344")}}));

    const std::string code = lastCodeSentTo(phone);
    // No button is pressed: the sixth digit starts the enrolment.
    typeCode(screen->codeBoxes(), code);
    ASSERT_TRUE(waitUntil([&] { return s.unlocked(); }));
    EXPECT_TRUE(screen->state().busy) << "stays busy until the gate replaces it";
    EXPECT_FALSE(child(screen, "activateButton")->isEnabled());
    EXPECT_TRUE(test::await(s.container->read(mfaEnabledProvider))) << "the factor is seen";
    EXPECT_FALSE(log.mentions(code));
    EXPECT_FALSE(log.mentions("pw-123456"));
}

TEST(MfaEnrollmentScreen, SendingFailuresFollowTheirRules) {
    using E = firebase::FirebaseAuthException;
    // The answers are in the order of the requests, and the last field is the total number of
    // requests the screen may make. A refusal that it does not retry leaves that at 1.
    struct Row {
        const char* name;
        std::vector<std::optional<E>> answers;
        bool savedCredentials;
        QString error;
        int requests;
    };
    const Row rows[] = {
        {"client identifier missing", {E("internal-error", "MISSING_CLIENT_IDENTIFIER")}, true,
         translate("auth.errors.verification_unavailable"), 1},
        {"the backend's message", {E("too-many-requests", "Compte bloqué pour 24 h.")}, true,
         QStringLiteral("Compte bloqué pour 24 h."), 1},
        {"an error without a message", {E("backend-error", "")}, true,
         translate("ui.mfa_enrollment_screen.erreur_lors_de_l_envoi"), 1},
        {"stale first factor without saved credentials", {firstFactorRefused()}, false,
         translate("ui.mfa_enrollment_screen.session_expiree_deconnectez_vous_et"), 1},
        {"stale first factor twice: the second shows its message", {firstFactorRefused(), firstFactorRefused()}, true,
         QString::fromStdString(firstFactorRefused().platformMessage()), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto service = std::make_shared<ScriptedEnrolment>();
        service->answers = row.answers;
        // The factory ignores the auth object it is given, as the scripted service needs none.
        ScreenSession s(ScreenSession::Options{std::nullopt, [service](auto) { return std::shared_ptr<MfaService>(service); }, {}});
        const std::string email = uniqueEmail("enrol-rule");
        signUpVerified(*s.auth, email);
        if (row.savedCredentials) {
            s.credentials.write(AuthController::kEmailItem, email);
            s.credentials.write(AuthController::kPasswordItem, "pw-123456");
        }
        // Without a number the screen has nothing to send on opening, so the count is still 0 when
        // the empty field is tried.
        auto* screen = s.show(new MfaEnrollmentScreen(*s.container, std::nullopt));
        EXPECT_EQ(screen->phoneField()->region(), QStringLiteral("FR"));
        // An empty number sends nothing.
        click(child(screen, "sendButton"));
        EXPECT_EQ(screen->state().error, translate("ui.mfa_enrollment_screen.veuillez_saisir_un_numero_de"));
        EXPECT_FALSE(screen->state().busy);
        EXPECT_EQ(service->requests, 0);

        // Typed as a national number in region FR, without the leading zero; the service receives
        // it as +33611223344.
        typeInto(child(screen, "phoneNumber"), QStringLiteral("6 11 22 33 44"));
        click(child(screen, "sendButton"));
        // In the row with two refusals the screen has to stay busy through the first refusal, the
        // re-authentication and the second request. If it became idle in between, this wait would
        // end with one request counted.
        ASSERT_TRUE(waitUntil([&] { return !screen->state().busy; }));
        EXPECT_EQ(screen->state().error, row.error);
        EXPECT_EQ(child<QLabel>(screen, "phoneError")->text(), row.error);
        EXPECT_EQ(screen->state().step, Step::PhoneInput);
        EXPECT_EQ(service->requests, row.requests);
        EXPECT_EQ(service->numbers.front(), "+33611223344");
    }
}

TEST(MfaEnrollmentScreen, ExpiredSessionDialogSignsOut) {
    auto service = std::make_shared<ScriptedEnrolment>();
    // An empty message, so the dialog depends on the error code alone.
    service->answers = {firebase::FirebaseAuthException("requires-recent-login", "")};
    ScreenSession s(ScreenSession::Options{std::nullopt, [service](auto) { return std::shared_ptr<MfaService>(service); }, {}});
    const std::string email = uniqueEmail("enrol-expired");
    signUpVerified(*s.auth, email);
    s.credentials.write(AuthController::kEmailItem, email);
    s.credentials.write(AuthController::kPasswordItem, "pw-123456");
    // Unlocked beforehand, so that the check after the sign-out shows a real change.
    s.container->read(isAppUnlockedProvider)->set(true);
    auto* screen = s.show(new MfaEnrollmentScreen(*s.container, QStringLiteral("+33611223344")));
    ASSERT_TRUE(waitUntil([&] { return ModalCard::current(&s.window, "sessionExpiredDialog") != nullptr; }));
    // A QPointer turns null if the card is deleted, so the checks after the clicks don't touch a
    // dead widget.
    QPointer<ModalCard> dialog = ModalCard::current(&s.window, "sessionExpiredDialog");
    ASSERT_TRUE(laidOut(dialog));
    EXPECT_TRUE(screen->state().busy) << "busy until the sign-out";
    EXPECT_EQ(child<QLabel>(dialog, "title")->text(), translate("ui.mfa_enrollment_screen.session_expiree"));
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_FALSE(dialog.isNull()) << "a click outside does not dismiss it";
    EXPECT_TRUE(dialog->isVisible());

    click(child(dialog, "reauthenticateButton"));
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    // The uid alone is not enough: the controller may still be working when it is gone, and the
    // saved credentials are checked right after this.
    ASSERT_TRUE(waitUntil([&] { return !s.auth->uid() && !s.controller().state().isLoading(); }));
    EXPECT_FALSE(s.unlocked());
    EXPECT_FALSE(s.credentials.read(AuthController::kEmailItem));
    EXPECT_FALSE(s.credentials.read(AuthController::kPasswordItem));
}

TEST(MfaEnrollmentScreen, EmailGateSendsBehindItAndAgainOnceVerified) {
    auto service = std::make_shared<ScriptedEnrolment>();
    ScreenSession s(ScreenSession::Options{std::nullopt, [service](auto) { return std::shared_ptr<MfaService>(service); }, {}});
    // signUpVerified() is left out on purpose here, since an unverified address is what brings up
    // the e-mail screen.
    const std::string uid = s.auth->createUserWithEmailAndPassword(uniqueEmail("enrol-mail"), "pw-123456").uid;
    auto* screen = s.show(new MfaEnrollmentScreen(*s.container, QStringLiteral("+33611223344")));
    auto* email = screen->findChild<EmailVerificationScreen*>();
    ASSERT_NE(email, nullptr);
    EXPECT_TRUE(email->isVisible()) << "the e-mail screen stands in until the address is verified";
    ASSERT_TRUE(waitUntil([&] { return service->requests == 1; })) << "a request goes out behind it";

    sessionStandin().control("POST", "/__standin/auth/accounts/" + uid, {{"emailVerified", true}});
    click(child(email, "checkButton"));
    // The counter rises as soon as the service is called, before it has answered, so the end of
    // the busy state is awaited too.
    ASSERT_TRUE(waitUntil([&] { return service->requests == 2 && !screen->state().busy; }));
    EXPECT_TRUE(screen->state().emailVerified);
    EXPECT_EQ(screen->state().step, Step::CodeVerification);
    EXPECT_TRUE(child(screen, "code_verification")->isVisible());
}

TEST(MfaEnrollmentScreen, ASixthDigitTypedWhileBusyIsIgnoredAndAFailureKeepsTheDigits) {
    auto service = std::make_shared<ScriptedEnrolment>();
    // Keeps the enrolment open long enough to type while the screen is busy.
    service->holdEnrolment = true;
    ScreenSession s(ScreenSession::Options{std::nullopt, [service](auto) { return std::shared_ptr<MfaService>(service); }, {}});
    signUpVerified(*s.auth, uniqueEmail("enrol-busy"));
    auto* screen = s.show(new MfaEnrollmentScreen(*s.container, QStringLiteral("+33611223344")));
    ASSERT_TRUE(waitUntil([&] { return screen->state().step == Step::CodeVerification && !screen->state().busy; }));

    typeCode(screen->codeBoxes(), "12345");
    EXPECT_EQ(service->enrolments, 0) << "five boxes do not verify";
    QTest::keyClick(QApplication::focusWidget(), '6');
    ASSERT_TRUE(waitUntil([&] { return service->enrolments == 1; }));
    // Emptying the last box moves the focus back to the fifth one, which is why the sixth is
    // focused again before the 7 is typed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    screen->codeBoxes()->box(5)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), '7');
    // A wrongly started second enrolment gets time to show up in the counter; checking at once
    // could miss it.
    QTest::qWait(50);
    EXPECT_EQ(service->enrolments, 1) << "a code is never enrolled twice";
    service->release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !screen->state().busy; }));
    EXPECT_EQ(screen->state().error, QStringLiteral("[firebase_auth/invalid-verification-code] The SMS code is invalid."));
    // The code enrolled was 123456, but the boxes keep what was typed since: the 6 was replaced by
    // a 7.
    EXPECT_EQ(screen->codeBoxes()->code(), QStringLiteral("123457"));
    EXPECT_FALSE(s.unlocked());

    // Changing the number keeps the digits; a new code request shows them again.
    click(child(screen, "editNumberButton"));
    EXPECT_EQ(screen->state().step, Step::PhoneInput);
    // The script has no answers, so this request succeeds and leads back to the code step.
    click(child(screen, "sendButton"));
    ASSERT_TRUE(waitUntil([&] { return screen->state().step == Step::CodeVerification; }));
    EXPECT_EQ(screen->codeBoxes()->code(), QStringLiteral("123457"));

    // Cancel signs out.
    click(child(screen, "cancelButton"));
    ASSERT_TRUE(waitUntil([&] { return !s.auth->uid() && !s.controller().state().isLoading(); }));
    EXPECT_EQ(s.navigator->depth(), 1);
}

TEST(MfaEnrollmentScreen, AnAddressVerifiedWhileTheFirstRequestIsOutAsksForTheLastCodeOnlyOnceThatOneIsBack) {
    // The request behind the e-mail screen may reach the backend after the
    // address is verified and send a code too: the code expected must be the
    // one asked for last, or the code typed is checked against another one.
    auto service = std::make_shared<ScriptedEnrolment>();
    service->holdFirstRequest = true;
    ScreenSession s(ScreenSession::Options{std::nullopt, [service](auto) { return std::shared_ptr<MfaService>(service); }, {}});
    const std::string uid = s.auth->createUserWithEmailAndPassword(uniqueEmail("enrol-late"), "pw-123456").uid;
    auto* screen = s.show(new MfaEnrollmentScreen(*s.container, QStringLiteral("+33611223344")));
    auto* email = screen->findChild<EmailVerificationScreen*>();
    ASSERT_NE(email, nullptr);
    ASSERT_TRUE(waitUntil([&] { return service->requests == 1; }));

    sessionStandin().control("POST", "/__standin/auth/accounts/" + uid, {{"emailVerified", true}});
    click(child(email, "checkButton"));
    // The verification is taken in while the first request is still held, so only the second
    // request has to wait.
    ASSERT_TRUE(waitUntil([&] { return screen->state().emailVerified; }));
    QTest::qWait(50);
    EXPECT_EQ(service->requests, 1) << "no second request while the first is out";
    EXPECT_EQ(screen->state().step, Step::PhoneInput);
    EXPECT_TRUE(screen->state().busy);

    // Lets request 0 return "verification-0". The screen must not settle on that id but ask again.
    service->releaseFirst.set_value(); // it sends a code as well
    ASSERT_TRUE(waitUntil([&] { return service->requests == 2 && !screen->state().busy; }));
    EXPECT_EQ(screen->state().step, Step::CodeVerification);
    // Index 1 is the request made after the verification, the last one sent.
    EXPECT_EQ(screen->state().verificationId, std::optional<std::string>("verification-1"));
}

} // namespace
} // namespace tw
