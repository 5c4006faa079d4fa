// Sign-in screens of src/features/auth/screens: login, sign-up, password
// reset, second-factor enrolment and unlock.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/config/Environment.h"
#include "core/secrets/SecretStore.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/screens/MfaEnrollmentScreen.h"
#include "features/auth/screens/SmsCodeBoxes.h"
#include "features/auth/screens/signin/LoginScreen.h"
#include "features/auth/screens/signin/SignUpScreen.h"
#include "features/auth/screens/unlock/BiometricUnlockScreen.h"

#include <QApplication>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>

namespace tw::gallery {
namespace {

// What a sign-in screen reads, answering as each state needs.
struct Session {
    // The fakes are shared because a Session is a local of each builder and is gone when the
    // builder returns, while the screen goes on using them.
    std::shared_ptr<FakeFirebaseAuth> auth = std::make_shared<FakeFirebaseAuth>();
    std::shared_ptr<InMemorySecretStore> keys = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakeLocalAuth> device = std::make_shared<FakeLocalAuth>();
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<FakeMfaService> mfa = std::make_shared<FakeMfaService>();

    // Must run before the screen is created, so that the screen finds the fakes in the container.
    // The builders may still set the fakes' fields afterwards, because the overrides point at the
    // same objects.
    explicit Session(Scene& scene) {
        // The fake backend answers whatever the address.
        if (!Environment::instance().isInitialized()) {
            // The environment is one instance for the whole process, so only the first Session to
            // find it uninitialised loads this text; later scenes reuse it.
            Environment::instance().loadFromText("ZEP_BACKEND_URL=https://backend.gallery.example\n");
        }
        scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
        // The store and the device below are handed over as raw pointers, so these overrides do
        // not keep them alive. The copies captured by the atEnd function do.
        scene.override(overrideWithValue(credentialStoreProvider, static_cast<SecretStore*>(keys.get())));
        scene.override(overrideWithValue(localAuthFacilityProvider, static_cast<platform::LocalAuthFacility*>(device.get())));
        scene.override(overrideWithValue(authHttpClientProvider, std::shared_ptr<net::HttpClient>(backend)));
        scene.override(overrideWithValue(mfaServiceProvider, std::shared_ptr<MfaService>(mfa)));
        // The promise is finished before its future is handed out, so the version label can be
        // read without waiting. A promise destroyed unfinished would cancel the future instead.
        QPromise<QString> version;
        version.start();
        version.addResult(QStringLiteral("v1.4.0 (57)"));
        version.finish();
        scene.override(overrideWithValue(appVersionLabelProvider, version.future()));
        // Copies the pointers rather than capturing this, which would dangle once the builder
        // returns. keys and device are not used in the body; they are captured to live as long as
        // the scene's end function.
        scene.atEnd([auth = auth, keys = keys, device = device, backend = backend, mfa = mfa] {
            auth->hold->release();
            backend->hold->release();
            mfa->hold->release();
        });
    }
};

// Sends real key events, so the field's own validators and signals take part, which setText would
// partly bypass. The screen must hold a QLineEdit with this object name, as the result of the
// search is used unchecked.
void type(QWidget* screen, const char* field, const QString& text) {
    auto* edit = screen->findChild<QLineEdit*>(QString::fromLatin1(field));
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

// Searches by QAbstractButton, so any kind of Qt button with that object name will do. The button
// must exist under the given widget.
void press(QWidget* screen, const char* button) {
    QTest::mouseClick(screen->findChild<QAbstractButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

const QString kEmail = QStringLiteral("camille.durand@example.fr");

// Quick access takes two things together: a device able to prompt and an email already in the
// credential store. With false, the store stays empty and the device cannot prompt.
Builder login(bool quickAccess) {
    return [=](Scene& scene) -> QWidget* {
        Session s(scene);
        s.device->canPrompt = quickAccess;
        if (quickAccess) s.keys->write(AuthController::kEmailItem, kEmail.toStdString());
        return new LoginScreen(scene.container());
    };
}

// Fills in the login form and submits it against a backend that answers with the given status and
// body. With hold set, the answer waits for the release at the scene's end, so the picture catches
// the request under way.
Builder loginTyped(bool hold, int status, std::string body) {
    return [=](Scene& scene) -> QWidget* {
        Session s(scene);
        s.backend->holdAll = hold;
        s.backend->status = status;
        s.backend->body = body;
        scene.afterShown([](QWidget* screen) {
            type(screen, "emailField", kEmail);
            type(screen, "passwordField", QStringLiteral("correct horse"));
            press(screen, "signInButton");
        });
        return new LoginScreen(scene.container());
    };
}

Builder forgotPassword(bool refused) {
    return [=](Scene& scene) -> QWidget* {
        Session s(scene);
        if (refused) s.auth->resetRefusal = firebase::FirebaseAuthException("invalid-email", "The email address is badly formatted.");
        scene.afterShown([refused](QWidget* screen) {
            press(screen, "forgotPasswordButton");
            // The "open" state stops here, with the dialog showing and its field untouched.
            if (!refused) return;
            // The dialog is looked up only after the press that opens it, and the field and button
            // are then searched inside it rather than in the login screen.
            QWidget* dialog = ModalCard::current(screen, "forgotPasswordDialog");
            type(dialog, "resetEmailField", QStringLiteral("camille.durand@example"));
            press(dialog, "sendResetButton");
        });
        return new LoginScreen(scene.container());
    };
}

// Takes the same path as the refused reset, but with a complete address and no resetRefusal set on
// the fake.
Builder resetSent() {
    return [](Scene& scene) -> QWidget* {
        Session s(scene);
        scene.afterShown([](QWidget* screen) {
            press(screen, "forgotPasswordButton");
            QWidget* dialog = ModalCard::current(screen, "forgotPasswordDialog");
            type(dialog, "resetEmailField", kEmail);
            press(dialog, "sendResetButton");
        });
        return new LoginScreen(scene.container());
    };
}

Builder signUp(const QString& password, const QString& confirmation, const QString& phone, bool submit, bool hold) {
    return [=](Scene& scene) -> QWidget* {
        Session s(scene);
        s.auth->holdCreate = hold;
        s.auth->user = firebase::AuthUser{"gallery-user", kEmail.toStdString(), false, {}};
        scene.afterShown([=](QWidget* screen) {
            // An empty password stands for an untouched form: the confirmation, the phone and
            // submit are then ignored.
            if (password.isEmpty()) return;
            type(screen, "emailField", kEmail);
            type(screen, "passwordField", password);
            type(screen, "confirmationField", confirmation);
            // Leaving the phone out is a state of its own: phone_required submits a form whose
            // other three fields are filled.
            if (!phone.isEmpty()) type(screen, "phoneNumber", phone);
            if (submit) press(screen, "signUpButton");
        });
        return new SignUpScreen(scene.container());
    };
}

// install fills this by position, so reordering the members would change the meaning of its rows.
// For example, {true, phone, A::Hold, std::nullopt, {}, false} is a verified email, a known phone
// and a send that hangs.
struct EnrolmentSetup {
    bool emailVerified = true;
    std::optional<QString> initialPhone;
    FakeMfaService::Answer send = FakeMfaService::Answer::Succeed;
    std::optional<firebase::FirebaseAuthException> refusal;
    QString typedCode;
    bool pressSend = false;
};

Builder enrolment(EnrolmentSetup setup) {
    return [=](Scene& scene) -> QWidget* {
        Session s(scene);
        s.auth->user = firebase::AuthUser{"gallery-user", kEmail.toStdString(), setup.emailVerified, {}};
        s.mfa->send = setup.send;
        // Verification refuses in every enrolment state, so typing a full code leads to the
        // wrong-code picture and not past the screen.
        s.mfa->verify = FakeMfaService::Answer::Refuse;
        s.mfa->enrolmentRefusal = setup.refusal;
        scene.afterShown([=](QWidget* screen) {
            // A new step fades in: take the picture once it is in.
            QTest::qWait(MfaEnrollmentScreen::kStepFadeMs + 20);
            if (setup.pressSend) press(screen, "sendButton");
            // Rows without a code end here; the code boxes are looked up only when there is
            // something to type.
            if (setup.typedCode.isEmpty()) return;
            auto* boxes = screen->findChild<SmsCodeBoxes*>();
            boxes->box(0)->setFocus();
            for (const QChar digit : setup.typedCode) QTest::keyClick(QApplication::focusWidget(), digit.toLatin1());
        });
        return new MfaEnrollmentScreen(scene.container(), setup.initialPhone);
    };
}

Builder unlock() {
    return [](Scene& scene) -> QWidget* {
        Session s(scene);
        // The device check does not pass, so the screen stays locked for the picture.
        s.device->passes = false;
        return new BiometricUnlockScreen(scene.container());
    };
}

void install(Gallery& g) {
    g.add("login_screen", "default", login(false));
    g.add("login_screen", "quick_access", login(true));
    g.add("login_screen", "signing_in", loginTyped(true, 200, "{}"));
    g.add("login_screen", "refused", loginTyped(false, 401, R"({"error":"Email ou mot de passe incorrect."})"));
    g.add("forgot_password_dialog", "open", forgotPassword(false));
    g.add("forgot_password_dialog", "refused", forgotPassword(true));
    g.add("forgot_password_dialog", "sent", resetSent());
    const QString pw = QStringLiteral("correct horse");
    g.add("sign_up_screen", "default", signUp({}, {}, {}, false, false));
    g.add("sign_up_screen", "filled", signUp(pw, pw, QStringLiteral("6 12 34 56 78"), false, false));
    g.add("sign_up_screen", "invalid_phone", signUp(pw, pw, QStringLiteral("12"), false, false));
    // The confirmation is "correct horse!" against "correct horse", and the form is submitted,
    // unlike the two rows above.
    g.add("sign_up_screen", "password_mismatch", signUp(pw, pw + QLatin1Char('!'), QStringLiteral("612345678"), true, false));
    g.add("sign_up_screen", "phone_required", signUp(pw, pw, {}, true, false));
    g.add("sign_up_screen", "signing_up", signUp(pw, pw, QStringLiteral("612345678"), true, true));
    using A = FakeMfaService::Answer;
    const QString phone = QStringLiteral("+33612345678");
    g.add("mfa_enrollment_screen", "email_gate", enrolment({false, phone, A::Succeed, std::nullopt, {}, false}));
    g.add("mfa_enrollment_screen", "phone_input", enrolment({true, std::nullopt, A::Succeed, std::nullopt, {}, false}));
    // The only row that presses sendButton, and it has no phone. The rows with a phone reach their
    // states without a press.
    g.add("mfa_enrollment_screen", "phone_required", enrolment({true, std::nullopt, A::Succeed, std::nullopt, {}, true}));
    g.add("mfa_enrollment_screen", "sending", enrolment({true, phone, A::Hold, std::nullopt, {}, false}));
    g.add("mfa_enrollment_screen", "send_refused",
          enrolment({true, phone, A::Succeed, firebase::FirebaseAuthException("too-many-requests", "Compte bloqué pour 24 h après trop de tentatives."), {}, false}));
    g.add("mfa_enrollment_screen", "code_verification", enrolment({true, phone, A::Succeed, std::nullopt, {}, false}));
    g.add("mfa_enrollment_screen", "wrong_code", enrolment({true, phone, A::Succeed, std::nullopt, QStringLiteral("482913"), false}));
    // Differs from send_refused only in the exception, whose code is what tells the two states
    // apart.
    g.add("mfa_enrollment_screen", "session_expired",
          enrolment({true, phone, A::Succeed, firebase::FirebaseAuthException("requires-recent-login", ""), {}, false}));
    g.add("biometric_unlock_screen", "locked", unlock());
}

} // namespace
TW_GALLERY_SCREENS(sign_in, install);
} // namespace tw::gallery
