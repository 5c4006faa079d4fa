/*
 * Enrols a phone number as a second factor: one step requests an SMS code, the next checks it.
 * Handlers change state_ and call render(), which copies it to the widgets. Service calls run in
 * the background on captured copies and return through tw::then. While the e-mail address is
 * unverified, an EmailVerificationScreen is shown in place of the steps. sends_ numbers the code
 * requests so that only the latest one counts. A successful enrolment updates providers and leaves
 * the change of screen to whoever watches them.
 */
#include "features/auth/screens/MfaEnrollmentScreen.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/LocalAuthRepository.h"
#include "features/auth/mfa/MfaService.h"
#include "features/auth/failures/PlainFailure.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/screens/EmailVerificationScreen.h"
#include "features/auth/screens/PhoneField.h"
#include "features/auth/screens/SmsCodeBoxes.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

// Carries the result of one code request back from the worker. The service reports through two
// callbacks, which fill the id or the authError, while a thrown exception fills failure.
// applySendOutcome() tests them in that order, so an id wins.
struct MfaEnrollmentScreen::SendOutcome {
    std::optional<std::string> verificationId;
    std::optional<firebase::FirebaseAuthException> authError;
    std::optional<QString> failure; // the call itself failed: its text form
};

namespace {

// A primary button that shows a progress ring in place of its label while busy.
QPushButton* makeBusyButton(const QString& text, const char* objectName, QWidget* parent, ProgressRing** ring) {
    // The ring sits in a layout inside the button, which keeps it centred and makes the button its
    // owner. The caller keeps the pointer it gets through ring, since setBusy() needs both
    // widgets.
    auto* button = makeButton(text, "primary", objectName, parent);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    *ring = new ProgressRing(24, button);
    layout->addWidget(*ring, 0, Qt::AlignCenter);
    (*ring)->hide();
    return button;
}

// The label is passed in each time because the busy state empties the button's text, leaving
// nothing to restore it from.
void setBusy(QPushButton* button, ProgressRing* ring, const QString& label, bool busy) {
    button->setEnabled(!busy);
    button->setText(busy ? QString() : label);
    ring->setVisible(busy);
}

// Case-sensitive, so lower-case codes and upper-case message markers need separate tests.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The step that comes in fades in over the one that leaves.
void fadeIn(QWidget* page) {
    // The page owns the effect and the effect owns the animation, so a new fade on the same page
    // replaces the effect and ends the earlier fade with it.
    auto* effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(MfaEnrollmentScreen::kStepFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    animation->start();
}

} // namespace

// Builds two nested stacks whose order render() relies on. In body_, index 0 holds the enrolment
// and index 1 the e-mail screen, if there is one. In steps_, index 0 is the phone step and index 1
// the code step.
MfaEnrollmentScreen::MfaEnrollmentScreen(ProviderContainer& container, std::optional<QString> initialPhoneNumber,
                                         QWidget* parent)
    : QWidget(parent), container_(&container), initialPhoneNumber_(std::move(initialPhoneNumber)) {
    setObjectName(QStringLiteral("MfaEnrollmentScreen"));
    const AppTheme& theme = currentTheme();
    const auto user = container.read(firebaseAuthProvider)->currentUser();
    // Having no signed-in user counts as unverified, so the e-mail screen is shown in that case
    // too.
    state_.emailVerified = user && user->emailVerified;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QStackedWidget(this);
    outer->addWidget(body_);

    auto* enrolPage = new QWidget(body_);
    const ScreenColumn screen = makeScreenColumn(enrolPage, theme.metrics.contentMaxWidth);
    steps_ = new QStackedWidget(screen.column);
    steps_->setObjectName(QStringLiteral("steps"));

    // Phone step.
    auto* phonePage = new QWidget(steps_);
    phonePage->setObjectName(QStringLiteral("phone_input"));
    auto* phoneLayout = new QVBoxLayout(phonePage);
    phoneLayout->setContentsMargins(0, 0, 0, 0);
    phoneLayout->setSpacing(theme.metrics.gap);
    phoneLayout->addWidget(new VectorIcon(VectorIcon::Shape::Shield, theme.metrics.iconLarge, theme.seed, phonePage), 0,
                           Qt::AlignHCenter);
    addText(phoneLayout, translate("ui.mfa_enrollment_screen.securisez_votre_compte"), "title", "title");
    addText(phoneLayout, translate("ui.mfa_enrollment_screen.la_double_authentification_est_obligatoi"), "body", "message");
    phone_ = new PhoneField(translate("auth.signup.phone_label"), phonePage);
    if (initialPhoneNumber_) phone_->setInternationalNumber(*initialPhoneNumber_);
    phoneLayout->addWidget(phone_);
    // This label and codeError_ show the same error text; the user sees the one on the current
    // step.
    phoneError_ = addText(phoneLayout, QString(), "error", "phoneError");
    sendButton_ = makeBusyButton(translate("ui.mfa_enrollment_screen.recevoir_le_code_sms"), "sendButton", phonePage,
                                 &sendProgress_);
    connect(sendButton_, &QPushButton::clicked, this, &MfaEnrollmentScreen::sendCode);
    phoneLayout->addWidget(sendButton_);
    auto* phoneCancel = makeButton(translate("auth.mfa.cancel_logout"), "text", "phoneCancelButton", phonePage);
    connect(phoneCancel, &QPushButton::clicked, this, &MfaEnrollmentScreen::cancelAndSignOut);
    phoneLayout->addWidget(phoneCancel, 0, Qt::AlignHCenter);
    steps_->addWidget(phonePage);

    // Code step.
    auto* codePage = new QWidget(steps_);
    codePage->setObjectName(QStringLiteral("code_verification"));
    auto* codeLayout = new QVBoxLayout(codePage);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(theme.metrics.gap);
    codeLayout->addWidget(new VectorIcon(VectorIcon::Shape::Sms, theme.metrics.iconLarge, theme.seed, codePage), 0,
                          Qt::AlignHCenter);
    addText(codeLayout, translate("ui.mfa_enrollment_screen.verification_sms"), "title", "codeTitle");
    codeSentTo_ = addText(codeLayout, QString(), "body", "codeSentTo");
    boxes_ = new SmsCodeBoxes(codePage);
    codeLayout->addWidget(boxes_);
    // Filling the last box submits the code just as the button does, so verifyCode() has to guard
    // against being called twice.
    connect(boxes_, &SmsCodeBoxes::completed, this, &MfaEnrollmentScreen::verifyCode);
    codeError_ = addText(codeLayout, QString(), "error", "codeError");
    activateButton_ = makeBusyButton(translate("ui.mfa_enrollment_screen.activer_la_protection"), "activateButton",
                                     codePage, &activateProgress_);
    connect(activateButton_, &QPushButton::clicked, this, &MfaEnrollmentScreen::verifyCode);
    codeLayout->addWidget(activateButton_);
    auto* resend = makeButton(translate("ui.mfa_enrollment_screen.renvoyer_le_code"), "text", "resendButton", codePage);
    connect(resend, &QPushButton::clicked, this, &MfaEnrollmentScreen::sendCode);
    codeLayout->addWidget(resend, 0, Qt::AlignHCenter);
    auto* edit = makeButton(translate("ui.mfa_enrollment_screen.modifier_le_numero"), "text", "editNumberButton", codePage);
    // Changes only the step, so the number typed before is still in the field for editing. The
    // code step returns once a new request yields an id.
    connect(edit, &QPushButton::clicked, this, [this] {
        state_.step = Step::PhoneInput;
        render();
    });
    codeLayout->addWidget(edit, 0, Qt::AlignHCenter);
    steps_->addWidget(codePage);

    screen.content->addWidget(steps_);
    auto* cancel = makeButton(translate("auth.mfa.cancel_logout"), "text", "cancelButton", screen.column);
    connect(cancel, &QPushButton::clicked, this, &MfaEnrollmentScreen::cancelAndSignOut);
    screen.content->addWidget(cancel, 0, Qt::AlignHCenter);
    body_->addWidget(enrolPage);

    if (!state_.emailVerified) {
        // Created only when needed, so emailScreen_ stays null for a verified user and render()
        // has to allow for that.
        emailScreen_ = new EmailVerificationScreen(
            container, [this] { onEmailVerified(); }, [this] { signOutNow(); }, body_);
        body_->addWidget(emailScreen_);
    }

    // Runs after both stacks are filled, because it selects their pages by index and sets texts on
    // widgets made above.
    render();
    // The number typed at sign-up is sent without a tap, right after the first frame.
    if (initialPhoneNumber_) QTimer::singleShot(0, this, &MfaEnrollmentScreen::sendCode);
}

// Brings every widget in line with state_. It can be called at any time after construction, and
// each change to state_ needs a call to become visible.
void MfaEnrollmentScreen::render() {
    // Falls back to the enrolment page when there is no e-mail screen, since index 1 does not
    // exist then.
    body_->setCurrentIndex(state_.emailVerified || !emailScreen_ ? 0 : 1);
    const int step = state_.step == Step::PhoneInput ? 0 : 1;
    // Fades only when the step really changes; otherwise each busy or error update would start the
    // animation again.
    if (steps_->currentIndex() != step) {
        steps_->setCurrentIndex(step);
        fadeIn(steps_->currentWidget());
    }
    for (QLabel* label : {phoneError_, codeError_}) {
        label->setVisible(state_.error.has_value());
        label->setText(state_.error.value_or(QString()));
    }
    setBusy(sendButton_, sendProgress_, translate("ui.mfa_enrollment_screen.recevoir_le_code_sms"), state_.busy);
    setBusy(activateButton_, activateProgress_, translate("ui.mfa_enrollment_screen.activer_la_protection"), state_.busy);
    const QString region = phone_->region();
    // Taken from the phone field at each render, so the text follows a number edited on the phone
    // step.
    codeSentTo_->setText(translate("ui.mfa_enrollment_screen.code_envoye_au",
                                   {{QStringLiteral("countryCode"), QString::number(phone::callingCode(region))},
                                    {QStringLiteral("nsn"), phone::nationalSignificantNumber(region, phone_->nationalNumber())}}));
}

// Moves from the e-mail screen to enrolment. With a number from sign-up it also starts the code
// request over; without one it stops at the phone step and waits for the user.
void MfaEnrollmentScreen::onEmailVerified() {
    state_.emailVerified = true;
    render();
    if (emailScreen_) {
        // This method is called from the e-mail screen's own continuation, which is still running,
        // so the screen is deleted later from the event loop. Clearing the pointer at once keeps
        // render() from selecting it.
        emailScreen_->deleteLater();
        emailScreen_ = nullptr;
    }
    if (!initialPhoneNumber_) return;
    // Sent again now that the address is verified. A code the request behind
    // the e-mail screen may have obtained is dropped, and a request still out
    // is awaited first: the code asked for here must be the last one sent, or
    // the code the user receives last would be checked against another one.
    state_.verificationId.reset();
    state_.step = Step::PhoneInput;
    render();
    if (sending_) {
        // The continuation in sendCode() picks this up. If request 1 is still out, its outcome is
        // dropped when it arrives and request 2 starts then.
        resendWhenSettled_ = true;
        return;
    }
    sendCode();
}

// Requests a code for the number in the phone field. It serves the first send, the resend button,
// the retry after reauthentication and the restart after e-mail verification. It does not refuse
// to run while busy, since the retry calls it in that state; overlapping requests are sorted out
// by their number instead.
void MfaEnrollmentScreen::sendCode() {
    if (!container_) return;
    // Stops before anything is marked busy or counted, so an empty field costs no request.
    if (phone_->isNationalNumberEmpty()) {
        state_.error = translate("ui.mfa_enrollment_screen.veuillez_saisir_un_numero_de");
        render();
        return;
    }
    state_.busy = true;
    state_.error.reset();
    render();
    std::shared_ptr<MfaService> service = container_->read(mfaServiceProvider);
    // Each request remembers its own number. If a resend raises sends_ from 1 to 2, the outcome of
    // request 1 no longer matches and is ignored, and sending_ stays true until request 2 returns.
    const int send = ++sends_;
    sending_ = true;
    tw::then(this, runInBackground([service, number = phone_->internationalNumber().toStdString()] {
        SendOutcome outcome;
        try {
            // Both callbacks write to the local outcome by reference, so this relies on the
            // service calling them before it returns.
            service->verifyPhoneNumberForEnrollment(
                number, [&](const std::string& id) { outcome.verificationId = id; },
                [&](const firebase::FirebaseAuthException& error) { outcome.authError = error; });
        } catch (const std::exception& e) {
            outcome.failure = failureTextForm(e);
        }
        return outcome;
    }), [this, send](const SendOutcome& outcome) {
        if (send != sends_) return; // a later request is out: its code is the one expected
        sending_ = false;
        // Checked before the outcome is used: even a valid id is discarded here, because the new
        // request will bring its own.
        if (resendWhenSettled_) {
            resendWhenSettled_ = false;
            sendCode();
            return;
        }
        applySendOutcome(outcome);
    });
}

// Turns the outcome of the latest request into the next state: the code step, a silent
// reauthentication, the session dialog or an error text. Paths that end here clear busy, while the
// two that go on with other work leave it set.
void MfaEnrollmentScreen::applySendOutcome(const SendOutcome& outcome) {
    if (outcome.verificationId) {
        state_.verificationId = outcome.verificationId;
        state_.step = Step::CodeVerification;
        state_.busy = false;
        render();
        return;
    }
    if (outcome.authError) {
        const std::string& code = outcome.authError->code();
        const std::string& message = outcome.authError->platformMessage();
        // Tried once only. When the same error comes back after the retry, it falls through to the
        // error text below instead of looping.
        if (!state_.reauthenticationTried &&
            (contains(code, "unsupported-first-factor") || contains(message, "UNSUPPORTED_FIRST_FACTOR"))) {
            reauthenticateAndRetry();
            return;
        }
        if (code == "requires-recent-login" || code == "credential-too-old-login-again" || contains(code, "too-old") ||
            contains(message, "CREDENTIAL_TOO_OLD_LOGIN_AGAIN")) {
            showSessionExpiredDialog(); // the screen stays busy until the sign-out
            return;
        }
        state_.busy = false;
        if (contains(message, "MISSING_CLIENT_IDENTIFIER")) {
            state_.error = translate("auth.errors.verification_unavailable");
        } else {
            // Shows the platform's own message when there is one, and a general text when it is
            // empty.
            state_.error = message.empty() ? translate("ui.mfa_enrollment_screen.erreur_lors_de_l_envoi")
                                           : QString::fromStdString(message);
        }
        render();
        return;
    }
    // Neither an id nor an auth error arrived, so the text of a thrown exception, if there was
    // one, is shown.
    state_.error = outcome.failure.value_or(QString());
    state_.busy = false;
    render();
}

// Signs in again with the e-mail and password kept in local storage, then repeats the code request
// without involving the user. The flag is set first, so that the repeated request cannot lead back
// here.
void MfaEnrollmentScreen::reauthenticateAndRetry() {
    state_.reauthenticationTried = true;
    state_.busy = true;
    state_.error.reset();
    render();
    std::shared_ptr<LocalAuthRepository> local = container_->read(localAuthRepositoryProvider);
    std::shared_ptr<firebase::FirebaseAuth> auth = container_->read(firebaseAuthProvider);
    // The continuation tests notSignedIn, then missing, then failure; when none is set, the
    // reauthentication succeeded.
    struct Reauth {
        bool missing = false;
        std::optional<QString> failure;
        bool notSignedIn = false;
    };
    tw::then(this, runInBackground([local, auth] {
        Reauth r;
        try {
            // Read inside the try block, so an exception from the storage is reported like a
            // failed reauthentication.
            const auto email = local->getSecureToken(AuthController::kEmailItem);
            const auto password = local->getSecureToken(AuthController::kPasswordItem);
            // Tested before the stored items, so a lost session is reported as such even when the
            // items are missing too.
            if (!auth->currentUser()) {
                r.notSignedIn = true;
                r.failure = PlainFailure(translate(QStringLiteral("ui.mfa_enrollment_screen.utilisateur_non_connecte"))).textForm();
                return r;
            }
            if (!email || !password) {
                r.missing = true;
                return r;
            }
            auth->reauthenticateWithPassword(*email, *password);
        } catch (const std::exception& e) {
            r.failure = failureTextForm(e);
        }
        return r;
    }), [this](const Reauth& r) {
        if (r.notSignedIn) {
            state_.error = r.failure;
            state_.busy = false;
        } else if (r.missing) {
            state_.error = translate("ui.mfa_enrollment_screen.session_expiree_deconnectez_vous_et");
            state_.busy = false;
        } else if (r.failure) {
            state_.error = translate("ui.mfa_enrollment_screen.reauthentification_echouee", {{QStringLiteral("e"), *r.failure}});
            state_.busy = false;
        } else {
            // Busy is still set and sendCode() renders for itself, so the ring keeps turning
            // between the two requests.
            sendCode();
            return;
        }
        render();
    });
}

void MfaEnrollmentScreen::showSessionExpiredDialog() {
    const AppTheme& theme = currentTheme();
    // Cannot be dismissed, because the screen behind it stays busy; the card's button closes it
    // and signs out.
    ModalCard* dialog = ModalCard::open(this, /*dismissible=*/false, "sessionExpiredDialog");
    QVBoxLayout* layout = dialog->cardLayout();
    layout->addWidget(new VectorIcon(VectorIcon::Shape::LockReset, 48, theme.seed, dialog->card()), 0, Qt::AlignHCenter);
    addText(layout, translate("ui.mfa_enrollment_screen.session_expiree"), "title", "title");
    addText(layout, translate("ui.mfa_enrollment_screen.votre_session_d_authentification_est"), "body", "message");
    auto* again = makeButton(translate("ui.mfa_enrollment_screen.se_reauthentifier"), "text", "reauthenticateButton",
                             dialog->card());
    QFont bold = again->font();
    bold.setBold(true);
    again->setFont(bold);
    layout->addWidget(again, 0, Qt::AlignRight);
    // The card closes with this screen; its button acts on this screen only while it lives.
    connect(again, &QPushButton::clicked, this, [this, dialog] {
        dialog->close();
        signOutNow();
    });
}

// Starts the sign-out without waiting for it and without navigating. cancelAndSignOut() is the
// variant that waits and then leaves.
void MfaEnrollmentScreen::signOutNow() {
    if (container_) container_->read(authControllerProvider)->signOut();
}

void MfaEnrollmentScreen::cancelAndSignOut() {
    if (!container_) return;
    // The navigator is popped only after the sign-out has finished, and not at all if this screen
    // has been destroyed by then or has no navigator.
    tw::then(this, container_->read(authControllerProvider)->signOut(), [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->popToBottom();
    });
}

// Checks the typed code and enrols the factor. A call with too few digits or no verification id
// returns silently, with no error shown.
void MfaEnrollmentScreen::verifyCode() {
    if (boxes_->code().size() < SmsCodeBoxes::kLength || !state_.verificationId || !container_) return;
    // A sixth digit typed while a request runs must not enrol twice.
    if (state_.busy) return;
    state_.busy = true;
    state_.error.reset();
    render();
    std::shared_ptr<MfaService> service = container_->read(mfaServiceProvider);
    // The id and the code are copied now, so typing in the boxes or a resend during the request
    // does not change what is checked.
    tw::then(this, runInBackground([service, id = *state_.verificationId, code = boxes_->code().toStdString()]() -> std::optional<QString> {
        try {
            service->finalizeEnrollment(id, code);
            return std::nullopt;
        } catch (const std::exception& e) {
            return failureTextForm(e);
        }
    }), [this](const std::optional<QString>& failure) {
        if (!failure && container_) {
            // Stays busy: the root gate replaces the screen once it sees the factor.
            container_->read(isAppUnlockedProvider)->set(true);
            // Comes after the unlock flag is set, so whoever looks up the factor again because of
            // this finds the app already unlocked.
            container_->invalidate(mfaEnabledProvider);
            return;
        }
        // The id and the step are kept, so the user can correct the digits and try again without
        // asking for a new SMS.
        state_.error = failure;
        state_.busy = false;
        render();
    });
}

} // namespace tw
