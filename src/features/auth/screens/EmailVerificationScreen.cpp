/*
 * Builds the page that waits for the signed-in user to confirm their e-mail address, and runs the
 * two background requests behind it. Sending, from the constructor or the resend button, goes
 * through one method guarded by sending_, which render() also turns into the resend button's
 * state. Checking reloads the account and calls onVerified_ once the address is confirmed. Results
 * come back through tw::then and appear in a snack bar, except a failed reload, which is only
 * logged. The screen never navigates itself: it leaves through its two callbacks.
 */
#include "features/auth/screens/EmailVerificationScreen.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/config/BackendSettings.h"
#include "core/config/FirebaseOptions.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/failures/PlainFailure.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {
firebase::ActionCodeSettings EmailVerificationScreen::actionCodeSettings() {
    // The trailing slashes go first because the path added below brings its own: a host ending in
    // "//" loses both, and the link still has one slash before "auth".
    QString host = QString::fromStdString(BackendSettings::appHostUrl());
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    const std::string appIdentifier = FirebaseOptions::currentPlatform().bundleId;
    return firebase::ActionCodeSettings{(host + QStringLiteral("/auth/verify-email")).toStdString(),
                                        /*handleCodeInApp=*/true,
                                        /*iOSBundleId=*/appIdentifier,
                                        /*androidPackageName=*/appIdentifier,
                                        /*androidMinimumVersion=*/std::string(1, '1'),
                                        /*androidInstallApp=*/true};
}

EmailVerificationScreen::EmailVerificationScreen(ProviderContainer& container, std::function<void()> onVerified,
                                                 std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), auth_(container.read(firebaseAuthProvider)), onVerified_(std::move(onVerified)),
      onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("EmailVerificationScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);

    const auto user = auth_->currentUser();
    // Stays empty when there is no user or the account has no address; the message is then built
    // with an empty address.
    const QString email = user && user->email ? QString::fromStdString(*user->email) : QString();
    screen.content->addWidget(new VectorIcon(VectorIcon::Shape::Mail, theme.metrics.iconLarge, theme.seed, screen.column),
                              0, Qt::AlignHCenter);
    addText(screen.content, translate("ui.email_verification_screen.verifiez_votre_e_mail"), "title", "title");
    addText(screen.content, translate("ui.email_verification_screen.pour_activer_la_securite_2fa", {{QStringLiteral("email"), email}}),
            "body", "message");
    screen.content->addSpacing(theme.metrics.gapSmall);

    auto* check = makeButton(translate("ui.email_verification_screen.j_ai_verifie_mon_e"), "primary", "checkButton", screen.column);
    connect(check, &QPushButton::clicked, this, &EmailVerificationScreen::checkVerified);
    screen.content->addWidget(check);
    // Created without a label because render() supplies it. render() uses resend_ unchecked, so it
    // must not run before this line.
    resend_ = makeButton(QString(), "text", "resendButton", screen.column);
    connect(resend_, &QPushButton::clicked, this, &EmailVerificationScreen::sendVerificationEmail);
    screen.content->addWidget(resend_, 0, Qt::AlignHCenter);
    auto* cancel = makeButton(translate("ui.email_verification_screen.annuler_et_se_deconnecter"), "text", "cancelButton",
                              screen.column);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
    });
    screen.content->addWidget(cancel, 0, Qt::AlignHCenter);

    // Needed even though sending renders too: sendVerificationEmail() returns early without a user
    // or with a verified one, and the button would then keep its empty label.
    render();
    sendVerificationEmail();
}

void EmailVerificationScreen::render() {
    resend_->setEnabled(!sending_);
    resend_->setText(sending_ ? translate("ui.email_verification_screen.envoi_en_cours")
                              : translate("ui.email_verification_screen.renvoyer_l_e_mail_de"));
}

void EmailVerificationScreen::sendVerificationEmail() {
    const auto user = auth_->currentUser();
    if (!user || user->emailVerified || sending_) return;
    // Set before the request starts, so a second call made while it runs returns at the guard
    // above.
    sending_ = true;
    render();
    // The worker gets its own copies of the auth pointer and the settings and touches no member of
    // the screen, which may close meanwhile.
    tw::then(this, runInBackground([auth = auth_, settings = actionCodeSettings()]() -> std::optional<QString> {
        try {
            auth->sendEmailVerification(settings);
            return std::nullopt;
        } catch (const std::exception& e) {
            // An exception becomes text here, so the continuation only has to tell an empty
            // optional, meaning sent, from a message.
            return failureTextForm(e);
        }
    }), [this](const std::optional<QString>& failure) {
        if (failure) {
            showSnackBar(this, translate("ui.email_verification_screen.erreur", {{QStringLiteral("e"), *failure}}), SnackKind::Error);
        } else {
            showSnackBar(this, translate("ui.email_verification_screen.e_mail_de_verification_envoye"), SnackKind::Success);
        }
        // Cleared after success and failure alike, so the user can always ask for another e-mail.
        sending_ = false;
        render();
    });
}

void EmailVerificationScreen::checkVerified() {
    if (!auth_->currentUser()) return;
    tw::then(this, runInBackground([auth = auth_] { return auth->reload(); }),
            [this](QFuture<firebase::AuthUser> reloaded) {
            std::optional<firebase::AuthUser> user;
            try {
                // A failed reload is thrown again here, which is why this continuation takes the
                // future and not its value.
                user = awaitWithEvents(reloaded);
            } catch (const std::exception& e) {
                // No message: the failure goes to the handler of uncaught errors.
                qCritical("Uncaught error while reloading the user: %s", failureTextForm(e).toUtf8().constData());
                return;
            }
            // The user is set by now, since the catch block returns. Its flag comes from the
            // reload, not from the copy held before it.
            if (user->emailVerified) {
                // Nothing touches the screen after this callback, because the owner may dispose of
                // it there, as MfaEnrollmentScreen does.
                if (onVerified_) onVerified_();
                return;
            }
            showSnackBar(this, translate("ui.email_verification_screen.e_mail_non_encore_verifie"), SnackKind::Error);
        });
}

} // namespace tw
