/*
 * Validates the sign-up form locally, then runs one account creation and waits for its end.
 * signUp() checks the fields, raises the busy flag, passes on the phone number and calls the
 * controller; the continuation reads the result from the controller's state and either closes the
 * screen or shows the error and lets the user try again. The error line and the button label come
 * from State, so a change to it has to be followed by render().
 */
#include "features/auth/screens/signin/SignUpScreen.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/screens/PhoneField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

SignUpScreen::SignUpScreen(ProviderContainer& container, QWidget* parent) : AuthBackdrop(parent), container_(&container) {
    setObjectName(QStringLiteral("SignUpScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);
    auto* back = makeBackButton(translate("ui.sign_up_screen.retour"), this);
    connect(back, &QToolButton::clicked, this, &SignUpScreen::close);
    screen.topBar->addWidget(back, 0, Qt::AlignLeft);

    QWidget* panel = nullptr;
    QVBoxLayout* card = makeFrostedPanel(screen.column, "signUpCard", &panel);
    addText(card, translate("auth.signup.title"), "title", "title");
    email_ = makeAuthField(VectorIcon::Shape::Mail, translate("auth.signup.email_label"), false, "emailField", panel);
    card->addWidget(email_);
    password_ = makeAuthField(VectorIcon::Shape::Lock, translate("auth.signup.password_label"), true, "passwordField", panel);
    card->addWidget(password_);
    confirmation_ = makeAuthField(VectorIcon::Shape::Lock, translate("auth.signup.confirm_password_label"), true,
                                  "confirmationField", panel);
    card->addWidget(confirmation_);
    phone_ = new PhoneField(translate("auth.signup.phone_label"), panel);
    card->addWidget(phone_);

    auto* hint = new QHBoxLayout;
    hint->setSpacing(theme.metrics.gapSmall);
    hint->addWidget(new VectorIcon(VectorIcon::Shape::Shield, 18, theme.seed, panel), 0, Qt::AlignTop);
    auto* hintText = new QLabel(translate("auth.signup.phone_hint"), panel);
    hintText->setObjectName(QStringLiteral("phoneHint"));
    hintText->setWordWrap(true);
    setRole(hintText, "caption");
    hint->addWidget(hintText, 1);
    card->addLayout(hint);

    error_ = addText(card, QString(), "error", "error");
    button_ = new GlassAuthButton(QString(), [this] { signUp(); }, "signUpButton", panel);
    card->addWidget(button_);

    auto* signIn = makeButton(translate("auth.signup.sign_in_link"), "text", "signInLink", panel);
    connect(signIn, &QPushButton::clicked, this, &SignUpScreen::close);
    addText(card, translate("auth.signup.has_account"), "body", "linkText");
    card->addWidget(signIn, 0, Qt::AlignHCenter);
    screen.content->addWidget(panel);
    // Last, because render() writes to the error label and the button created above; it also hides
    // the still empty label and gives the button its text.
    render();
}

void SignUpScreen::render() {
    error_->setVisible(state_.error.has_value());
    error_->setText(state_.error.value_or(QString()));
    button_->setText(state_.busy ? translate("auth.signup.button_signing_up") : translate("auth.signup.button_sign_up"));
}

void SignUpScreen::showError(const QString& text) {
    state_.error = text;
    render();
}

// The checks stop at the first failure: an empty e-mail or password returns without a message,
// while differing passwords or a missing phone number show one. Only after all of them does the
// account creation start.
void SignUpScreen::signUp() {
    if (state_.busy || !container_) return;
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    if (email.isEmpty() || password.isEmpty()) return;
    if (password != confirmation_->text()) {
        showError(translate("auth.signup.password_mismatch"));
        return;
    }
    if (phone_->isNationalNumberEmpty()) {
        showError(translate("auth.signup.phone_required"));
        return;
    }
    // Set before the request starts, so a second click meets the guard at the top and cannot start
    // another creation.
    state_.busy = true;
    state_.error.reset();
    render();
    // Handed to the enrolment before the account exists; a failed creation leaves it set.
    container_->read(pendingPhoneNumberProvider)->set(phone_->internationalNumber());
    std::shared_ptr<AuthController> controller = container_->read(authControllerProvider);
    // The future only signals the end; success or failure is in the controller's state. Holding
    // the shared pointer in the lambda keeps that state readable.
    tw::then(this, controller->signUpWithEmail(email.toStdString(), password.toStdString()), [this, controller] {
        const AuthControllerState& s = controller->state();
        if (s.kind == AuthControllerState::Kind::Data && s.user) {
            close(); // stays busy until it is gone
            return;
        }
        // The fields keep their text for another try, and that try sets the pending phone number
        // anew.
        state_.error = s.errorText();
        state_.busy = false;
        render();
    });
}

// Names this screen to the navigator and does nothing when no navigator holds it.
void SignUpScreen::close() {
    if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
}

} // namespace tw
