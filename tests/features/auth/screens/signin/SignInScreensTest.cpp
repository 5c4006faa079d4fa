#include "features/auth/screens/SignInTestSupport.h"

#include "core/ui/widgets/ModalCard.h"
#include "features/auth/screens/MfaVerificationScreen.h"
#include "features/auth/screens/PhoneField.h"
#include "features/auth/screens/SmsCodeBoxes.h"
#include "features/auth/screens/signin/SignUpScreen.h"
#include "features/security/presentation/audit/AuditScreens.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace test;

// Each comparison adds 0 or 1, so the result counts the logins among the requests recorded since
// the last clearRequests(). Call that first, or earlier traffic is counted too.
int loginRequests() {
    int n = 0;
    for (const auto& r : sessionStandin().requests()) n += r["path"] == "/auth/login";
    return n;
}

// typeInto adds to what a field already holds, so this suits a freshly opened screen; clear the
// fields before using it again. It returns right after the click, and the caller must wait for the
// outcome.
void signInThroughTheForm(LoginScreen* screen, const QString& email, const QString& password) {
    typeInto(child(screen, "emailField"), email);
    typeInto(child(screen, "passwordField"), password);
    click(child(screen, "signInButton"));
}

TEST(PhoneNumbers, ComeFromTheLibrary) {
    struct Row {
        const char* region;
        const char* typed;
        const char* international;
        bool mobile;
    };
    // Formatting and validity are separate answers: "12" in FR still becomes "+3312" although it
    // is no mobile number. The sign-up test that sends an invalid number depends on that.
    const Row rows[] = {
        {"FR", "612345678", "+33612345678", true},
        {"FR", "06 12 34 56 78", "+33612345678", true},   // trunk prefix and separators go
        {"FR", "0140000000", "+33140000000", false},      // a fixed line is not a mobile
        {"FR", "12", "+3312", false},
        {"BE", "470 12 34 56", "+32470123456", true},
        {"US", "(201) 555-0123", "+12015550123", true},   // fixed line or mobile: accepted
        {"GB", "07400 123456", "+447400123456", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.region) + " " + row.typed);
        EXPECT_EQ(phone::international(row.region, row.typed), QString::fromLatin1(row.international));
        EXPECT_EQ(phone::isValidMobile(row.region, row.typed), row.mobile);
    }
    // The way back: the calling code 32 selects BE and the rest, 470123456, is the national
    // number. Text that is no number gives an empty result instead of a guess.
    const auto parsed = phone::parseInternational(QStringLiteral("+32470123456"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->region, QStringLiteral("BE"));
    EXPECT_EQ(parsed->nationalNumber, QStringLiteral("470123456"));
    EXPECT_FALSE(phone::parseInternational(QStringLiteral("not a number")));

    PhoneField field(QStringLiteral("Mobile"));
    // The sign-up tests type French national numbers without choosing a country, so they depend on
    // this default.
    EXPECT_EQ(field.region(), QStringLiteral("FR")) << "France by default";
    EXPECT_GT(field.countrySelector()->count(), 200) << "every region the library knows";
}

TEST(LoginScreen, SignsInAnAccountWithoutSecondFactorAndSavesTheCredentials) {
    ScreenSession s;
    const std::string email = uniqueEmail("login");
    // The blanks at both ends are deliberate: a password trimmed anywhere on its way would no
    // longer match the account or the saved value.
    const std::string password = " Typed secret 77 ";
    const std::string uid = createAccount(email, password);
    LogWatch log;
    auto* screen = s.show(new LoginScreen(*s.container));
    ASSERT_TRUE(waitUntil([&] { return screen->versionLabel() == QStringLiteral("v1.4.0 (57)"); }));
    // Drops whatever creating the account and opening the screen sent, so that loginRequests()
    // below counts the form's own requests.
    sessionStandin().clearRequests();

    // An e-mail of blanks: the tap does nothing and shows nothing.
    signInThroughTheForm(screen, QStringLiteral("   "), QString::fromStdString(password));
    // There is no event to wait for when nothing should happen, so the event loop runs for a
    // moment to let an unwanted request show up.
    QTest::qWait(50);
    EXPECT_EQ(loginRequests(), 0);
    EXPECT_FALSE(s.controller().state().isLoading());

    // Only the e-mail is typed again. The password is still in its field from the blank attempt,
    // and typing it once more would double it.
    child<QLineEdit>(screen, "emailField")->clear();
    typeInto(child(screen, "emailField"), QStringLiteral("  ") + QString::fromStdString(email) + QStringLiteral(" "));
    auto* button = child<QPushButton>(screen, "signInButton");
    click(button);
    // Read straight after the click with no wait, so the label has to change inside the click
    // handler, before any answer can arrive.
    EXPECT_EQ(button->text(), translate("auth.login.button_signing_in"));
    click(button); // ignored while signing in
    ASSERT_TRUE(waitUntil([&] { return s.controller().state().user.has_value(); }));
    EXPECT_EQ(button->text(), translate("auth.login.button_sign_in"));
    // Two clicks were made while one sign-in was running; a count of 2 would mean the second was
    // not ignored.
    EXPECT_EQ(loginRequests(), 1);
    EXPECT_EQ(s.auth->uid(), uid);
    EXPECT_TRUE(s.unlocked());
    // The e-mail is sent trimmed, the password as typed.
    EXPECT_EQ(s.credentials.read(AuthController::kEmailItem), email);
    EXPECT_EQ(s.credentials.read(AuthController::kPasswordItem), password);
    EXPECT_EQ(s.navigator->depth(), 1) << "the login screen never moves on by itself";
    // Signed in: the quick sign-in now has a saved e-mail.
    ASSERT_TRUE(waitUntil([&] { return screen->hasQuickAccessButtons(); }));
    EXPECT_FALSE(log.mentions(password));
    // Looks for the inner part as well, because a trimmed or cut copy in the log would escape the
    // search for the full password with its blanks.
    EXPECT_FALSE(log.mentions("Typed secret"));
}

TEST(LoginScreen, PhoneFactorChallengeGoesThroughTheVerificationScreen) {
    ScreenSession s;
    const std::string email = uniqueEmail("login-mfa");
    const std::string phone = "+33698765432";
    const std::string uid = createAccount(email, "pw-123456", phone);
    LogWatch log;
    auto* screen = s.show(new LoginScreen(*s.container));
    signInThroughTheForm(screen, QString::fromStdString(email), QStringLiteral("pw-123456"));
    // Depth 2 is the login page plus one page pushed above it, which the cast below identifies as
    // the verification screen.
    ASSERT_TRUE(waitUntil([&] { return s.navigator->depth() == 2; }));
    auto* verification = qobject_cast<MfaVerificationScreen*>(s.navigator->topPage());
    ASSERT_NE(verification, nullptr);
    EXPECT_EQ(currentSnackBar(), nullptr) << "a challenge is never shown as a message";
    EXPECT_FALSE(s.auth->uid()) << "nobody signed in before the code";
    // The code can be looked up only after it has been sent, and the verification id is the sign
    // that the sending has completed.
    ASSERT_TRUE(waitUntil([&] { return verification->state().verificationId.has_value(); }));

    const std::string code = lastCodeSentTo(phone);
    verification->codeBoxes()->box(0)->setFocus();
    // Each digit moves the focus on: type each where the focus went.
    for (const char digit : code) QTest::keyClick(QApplication::focusWidget(), digit);
    // No button is clicked after the last digit: completing the code submits it, and the
    // verification page leaves the navigator by itself.
    ASSERT_TRUE(waitUntil([&] { return s.navigator->depth() == 1; }));
    EXPECT_EQ(s.auth->uid(), uid);
    EXPECT_TRUE(s.unlocked());
    ASSERT_TRUE(s.controller().state().user);
    EXPECT_EQ(s.controller().state().user->uid, uid);
    EXPECT_FALSE(s.credentials.read(AuthController::kEmailItem)) << "a challenged sign-in saves nothing";
    // The text is matched exactly and must occur once, so rewording this log message, or starting
    // the navigation twice, fails the test.
    EXPECT_EQ(log.count("[LOGIN_SCREEN] MFA requis. isRestMfa=true, resolver=null. Navigation vers MfaVerificationScreen."), 1);
    EXPECT_FALSE(log.mentions(code));
}

TEST(LoginScreen, RefusedSignInIsASnackBarAndThePublicCardOpensTheVerifier) {
    ScreenSession s;
    const std::string email = uniqueEmail("login-bad");
    createAccount(email, "right-password");
    auto* screen = s.show(new LoginScreen(*s.container));
    signInThroughTheForm(screen, QString::fromStdString(email), QStringLiteral("wrong-password"));
    ASSERT_TRUE(waitUntil([&] { return s.controller().state().hasError(); }));
    // snackText() returns an empty string when no bar is shown, so a missing message fails here as
    // a plain mismatch.
    EXPECT_EQ(snackText(), QStringLiteral("Email ou mot de passe incorrect."));
    EXPECT_EQ(s.navigator->depth(), 1);

    // The sign-in was just refused, so the verifier is opened here with nobody signed in.
    click(child(screen, "verifyProofButton"));
    ASSERT_TRUE(waitUntil([&] { return s.navigator->depth() == 2; }));
    auto* audit = qobject_cast<AuditScreen*>(s.navigator->topPage());
    ASSERT_NE(audit, nullptr) << "the public verifier, without a signed-in user";
    EXPECT_EQ(child<QLabel>(audit, "auditTitle")->text(), translate("ui.audit_screen.verificateur_universel"));
    click(child(audit, "backButton"));
    // Waiting for the return to depth 1 matters: otherwise the next wait for depth 2 could be met
    // by the audit page still on the stack.
    ASSERT_TRUE(waitUntil([&] { return s.navigator->depth() == 1; }));

    click(child(screen, "signUpLink"));
    ASSERT_TRUE(waitUntil([&] { return s.navigator->depth() == 2; }));
    EXPECT_NE(qobject_cast<SignUpScreen*>(s.navigator->topPage()), nullptr);
}

TEST(LoginScreen, QuickSignInNeedsAPromptingDeviceAndASavedEmail) {
    struct Row {
        const char* name;
        bool deviceCanPrompt;
        bool emailSaved;
        bool shown;
    };
    const Row rows[] = {
        {"neither", false, false, false},
        {"a device that prompts, no saved e-mail", true, false, false},
        {"a saved e-mail, no prompt", false, true, false},
        {"both", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScreenSession s;
        // Both conditions are set before the screen is built, so its first look at them already
        // finds the values of this row. Only the e-mail is saved, which shows that the buttons do
        // not depend on a saved password.
        s.prompt.deviceSupported = row.deviceCanPrompt;
        if (row.emailSaved) s.credentials.write(AuthController::kEmailItem, "saved@example.test");
        auto* screen = s.show(new LoginScreen(*s.container));
        // Three of the four rows expect hidden buttons, which gives no change to wait for.
        // Background work is allowed to finish first, then the short wait lets its results reach
        // the screen through the event loop.
        waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        QTest::qWait(20);
        EXPECT_EQ(screen->hasQuickAccessButtons(), row.shown);
        EXPECT_EQ(child(screen, "biometricButton")->isVisible(), row.shown);
    }
}

TEST(LoginScreen, QuickSignInReplaysTheSavedCredentialsAfterThePrompt) {
    ScreenSession s;
    const std::string email = uniqueEmail("quick");
    const std::string uid = createAccount(email, "pw-123456");
    s.credentials.write(AuthController::kEmailItem, email);
    s.credentials.write(AuthController::kPasswordItem, "pw-123456");
    auto* screen = s.show(new LoginScreen(*s.container));
    // The button appears only once the saved e-mail and the device's ability to prompt are known,
    // so a click made earlier could hit a hidden widget.
    ASSERT_TRUE(waitUntil([&] { return child(screen, "biometricButton")->isVisible(); }));
    click(child(screen, "biometricButton"));
    ASSERT_TRUE(waitUntil([&] { return s.controller().state().user.has_value(); }));
    // One click asks the user exactly once, and the sign-in that follows uses the stored e-mail
    // and password, since nothing was typed.
    EXPECT_EQ(s.prompt.prompts, 1);
    EXPECT_EQ(s.auth->uid(), uid);
    EXPECT_TRUE(s.unlocked());
}

// A sign-up screen pushed above a stand-in of the login screen.
SignUpScreen* openSignUp(ScreenSession& s) {
    // The label takes the bottom place, so the sign-up screen sits at depth 2 and its closing can
    // be seen as a return to depth 1.
    s.show(new QLabel(QStringLiteral("login")));
    auto* screen = new SignUpScreen(*s.container);
    s.navigator->push(createDesktopRoute(screen));
    QTest::qWait(20);
    return screen;
}

// An empty phone leaves that field untouched. The number is typed in national form, without the
// calling code, and like the other values it is added to what the field holds.
void fillSignUp(SignUpScreen* screen, const QString& email, const QString& password, const QString& confirmation,
                const QString& phone) {
    typeInto(child(screen, "emailField"), email);
    typeInto(child(screen, "passwordField"), password);
    typeInto(child(screen, "confirmationField"), confirmation);
    if (!phone.isEmpty()) typeInto(child(screen, "phoneNumber"), phone);
}

TEST(SignUpScreen, FrenchMobileReachesThePendingPhoneBeforeTheAccountExists) {
    ScreenSession s;
    auto* screen = openSignUp(s);
    const QString email = QString::fromStdString(uniqueEmail("signup"));
    fillSignUp(screen, QStringLiteral(" ") + email, QStringLiteral("pw-123456"), QStringLiteral("pw-123456"),
               QStringLiteral("06 12 34 56 78"));
    EXPECT_FALSE(screen->phoneField()->showsInvalidMark());
    // Closing the screen may destroy it, and a QPointer turns null when that happens, whereas a
    // plain pointer would dangle.
    QPointer<SignUpScreen> alive(screen);
    click(child(screen, "signUpButton"));
    EXPECT_EQ(child<QPushButton>(screen, "signUpButton")->text(), translate("auth.signup.button_signing_up"));
    // Checked right after the click, before the event loop runs again, so the number is handed
    // over ahead of the account's creation. "06 12 34 56 78" loses its leading 0 and its blanks
    // and gains +33.
    EXPECT_EQ(s.container->read(pendingPhoneNumberProvider)->state(), QStringLiteral("+33612345678"));
    ASSERT_TRUE(waitUntil([&] { return s.navigator->depth() == 1; })) << "the screen closes itself";
    // Either outcome counts as closed: the screen is already destroyed, or it still exists but is
    // no longer in the navigator.
    EXPECT_TRUE(alive.isNull() || !s.navigator->contains(alive));
    ASSERT_TRUE(s.auth->currentUser());
    EXPECT_EQ(s.auth->currentUser()->email, email.toStdString());
    EXPECT_TRUE(s.unlocked());
    EXPECT_FALSE(s.credentials.read(AuthController::kPasswordItem)) << "sign-up saves no credentials";
}

TEST(SignUpScreen, ChecksInOrderBeforeAnythingIsSent) {
    struct Row {
        const char* name;
        QString email;
        QString password;
        QString confirmation;
        QString phone;
        std::optional<QString> error;
        std::optional<QString> pendingPhone; // set when the form was sent
    };
    const QString mismatch = translate("auth.signup.password_mismatch");
    const QString phoneRequired = translate("auth.signup.phone_required");
    // One address can serve all rows because only the last one gets as far as creating an account.
    // Another row that is sent would need an address of its own.
    const QString fresh = QString::fromStdString(uniqueEmail("order"));
    const Row rows[] = {
        {"a blank e-mail is silent, even with differing passwords", QStringLiteral("   "), QStringLiteral("a"),
         QStringLiteral("b"), QString(), std::nullopt, std::nullopt},
        {"a confirmation differing by a trailing blank", fresh, QStringLiteral("pw-123456"), QStringLiteral("pw-123456 "),
         QStringLiteral("612345678"), mismatch, std::nullopt},
        {"a mismatch comes before an empty phone", fresh, QStringLiteral("pw-1"), QStringLiteral("pw-2"), QString(),
         mismatch, std::nullopt},
        {"an empty phone", fresh, QStringLiteral("pw-123456"), QStringLiteral("pw-123456"), QString(), phoneRequired,
         std::nullopt},
        {"an invalid mobile number is still sent", fresh, QStringLiteral("pw-123456"), QStringLiteral("pw-123456"),
         QStringLiteral("12"), std::nullopt, QStringLiteral("+3312")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScreenSession s;
        auto* screen = openSignUp(s);
        // Cleared once the screen is open, so the check for an empty request list below concerns
        // the form alone.
        sessionStandin().clearRequests();
        fillSignUp(screen, row.email, row.password, row.confirmation, row.phone);
        click(child(screen, "signUpButton"));
        if (row.pendingPhone) {
            EXPECT_TRUE(screen->phoneField()->showsInvalidMark()) << "marked, yet not held back";
            EXPECT_EQ(s.container->read(pendingPhoneNumberProvider)->state(), row.pendingPhone);
            ASSERT_TRUE(waitUntil([&] { return s.navigator->depth() == 1; }));
            continue;
        }
        QTest::qWait(30);
        EXPECT_FALSE(screen->state().busy);
        // Compares two optionals: a row without an error requires that none is set, which is how
        // the blank e-mail proves silent despite its differing passwords.
        EXPECT_EQ(screen->state().error, row.error);
        auto* error = child<QLabel>(screen, "error");
        EXPECT_EQ(error->isVisible(), row.error.has_value());
        EXPECT_FALSE(s.container->read(pendingPhoneNumberProvider)->state()) << "nothing handed over";
        EXPECT_TRUE(sessionStandin().requests().empty()) << "nothing sent";
    }
}

TEST(SignUpScreen, ARefusedCreationShowsTheMessageAndASecondAttemptWorks) {
    ScreenSession s;
    const std::string taken = uniqueEmail("taken");
    createAccount(taken, "pw-123456");
    auto* screen = openSignUp(s);
    fillSignUp(screen, QString::fromStdString(taken), QStringLiteral("pw-123456"), QStringLiteral("pw-123456"),
               QStringLiteral("612345678"));
    click(child(screen, "signUpButton"));
    // This depends on busy being raised within the click. If it were raised later, the wait would
    // end at once and the error would be read too early.
    ASSERT_TRUE(waitUntil([&] { return !screen->state().busy; }));
    const QString refused = QStringLiteral("email-already-in-use: The email address is already in use by another account.");
    EXPECT_EQ(screen->state().error, refused);
    EXPECT_EQ(s.container->read(pendingPhoneNumberProvider)->state(), QStringLiteral("+33612345678"))
        << "left set after a failed creation";

    auto* email = child<QLineEdit>(screen, "emailField");
    // Only the e-mail is replaced. Passwords and phone are still in their fields, so the second
    // click also shows that a refusal leaves the form filled and usable.
    email->clear();
    typeInto(email, QString::fromStdString(uniqueEmail("second-try")));
    click(child(screen, "signUpButton"));
    ASSERT_TRUE(waitUntil([&] { return s.navigator->depth() == 1; }));
}

TEST(ForgotPasswordDialog, OneNeutralMessageForSentAndUnknownAndARealErrorOtherwise) {
    const std::string known = uniqueEmail("reset");
    createAccount(known, "pw-123456");
    const QString neutral = translate("auth.forgot_password.success_message");
    struct Row {
        const char* name;
        QString address;
        nlohmann::json script;   // the service's answer, when scripted
        bool unreachable;        // the authentication service does not answer
        bool closes;
        QString text;            // snack bar (closed) or the dialog's error (open)
    };
    const Row rows[] = {
        {"an account: sent", QString::fromStdString(known), nullptr, false, true, neutral},
        {"no account: the same message", QStringLiteral("nobody-") + QString::fromStdString(known), nullptr, false, true,
         neutral},
        {"a malformed address", QStringLiteral("not-an-address"), nullptr, false, false,
         QStringLiteral("The email address is badly formatted.")},
        {"too many requests", QString::fromStdString(known),
         {{"status", 400}, {"body", {{"error", {{"code", 400}, {"message", "TOO_MANY_ATTEMPTS_TRY_LATER"}}}}}}, false,
         false, QStringLiteral("We have blocked all requests from this device due to unusual activity. Try again later.")},
        {"no network", QString::fromStdString(known), nullptr, true, false,
         translate("ui.auth_repository.an_unexpected_error_occurred_2")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<firebase::RestAuthConfig> config;
        if (row.unreachable) config = firebase::RestAuthConfig::forEmulator(refusedBaseUrl().substr(7), "k");
        ScreenSession s(ScreenSession::Options{config, {}, {}});
        // Must come after the session is built, because the ScreenSession constructor clears all
        // scripts and would discard this one.
        scriptOnce("/identitytoolkit.googleapis.com/v1/accounts:sendOobCode", row.script);
        auto* login = s.show(new LoginScreen(*s.container));
        click(child(login, "forgotPasswordButton"));
        QPointer<ModalCard> dialog = ModalCard::current(&s.window, "forgotPasswordDialog");
        ASSERT_NE(dialog, nullptr);
        // A simulated click lands in the middle of the widget, so the buttons need their real size
        // before they are clicked.
        ASSERT_TRUE(laidOut(dialog));
        EXPECT_TRUE(child<QLineEdit>(dialog, "resetEmailField")->text().isEmpty()) << "the login's e-mail is not carried over";

        // A blank address: nothing happens.
        typeInto(child(dialog, "resetEmailField"), QStringLiteral("  "));
        click(child(dialog, "sendResetButton"));
        QTest::qWait(30);
        ASSERT_FALSE(dialog.isNull());
        EXPECT_FALSE(s.controller().state().isLoading());

        // Removes the blanks typed above, which would otherwise stay in the field and break the
        // later check that the address is kept unchanged.
        child<QLineEdit>(dialog, "resetEmailField")->clear();
        typeInto(child(dialog, "resetEmailField"), row.address);
        click(child(dialog, "sendResetButton"));
        if (row.closes) {
            // Closing may hide the dialog or destroy it, so the null test comes first and guards
            // the call to isVisible().
            ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
            EXPECT_EQ(snackText(), row.text);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return child(dialog, "resetError")->isVisible(); }));
        EXPECT_EQ(child<QLabel>(dialog, "resetError")->text(), row.text);
        EXPECT_EQ(child<QLineEdit>(dialog, "resetEmailField")->text(), row.address) << "the address is kept";
        EXPECT_EQ(snackText(), row.text) << "the login screen reports the failure too";
        EXPECT_NE(snackText(), neutral);
        // A click outside closes it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        // Checked without waiting, so the click must close the dialog at once, even while it is
        // showing an error.
        EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    }
}

} // namespace
} // namespace tw
