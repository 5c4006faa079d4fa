/*
 * Runs the SMS check at sign-in: it asks the service for a code, collects six digits and exchanges
 * them for a signed-in user. The constructor builds the widgets, calls render() and then sends the
 * first code by itself. Both requests follow one pattern: state_ is marked busy and rendered, a
 * background job works on copies and returns an outcome struct, and a continuation writes that
 * outcome into state_ and renders again. The verification id stored by sendCode() is what
 * verifyCode() needs, so nothing is checked before one request has succeeded.
 */
#include "features/auth/screens/MfaVerificationScreen.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/log/DiagnosticLogger.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/mfa/MfaService.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/failures/StackTrace.h"
#include "features/auth/screens/SmsCodeBoxes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {
namespace {

// What a code request hands back to the UI thread.
struct SendOutcome {
    // The continuation in sendCode() tests these in declaration order, so an id wins over a
    // refusal and a refusal over an exception. If none is set, the wait simply ends without a
    // message.
    std::optional<std::string> verificationId;
    std::optional<QString> refused;     // the service's error callback
    std::optional<QString> unexpected;  // the call itself failed
    // Captured on the worker, inside the catch block, and used for the log entry alone; the user
    // sees the shorter failure text.
    std::string stackTrace;
};

// A set user means success. Otherwise failure holds the text of the caught exception, which goes
// to the console and not to the screen.
struct VerifyOutcome {
    std::optional<firebase::AuthUser> user;
    QString failure;
};

} // namespace

// The build order matters at the end: render() dereferences the error label, the details box with
// its text, and the actions stack, and sendCode() calls render() too, so all of them must exist
// before either call. The challenge is moved into challenge_ first because the subtitle already
// reads the phone number from it.
MfaVerificationScreen::MfaVerificationScreen(ProviderContainer& container, MfaChallenge challenge, QWidget* parent)
    : QWidget(parent), container_(&container), challenge_(std::move(challenge)) {
    setObjectName(QStringLiteral("MfaVerificationScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);

    auto* back = makeBackButton(translate("ui.mfa_verification_screen.retour"), this);
    connect(back, &QToolButton::clicked, this, &MfaVerificationScreen::close);
    screen.topBar->addWidget(back, 0, Qt::AlignLeft);

    auto* icon = new VectorIcon(VectorIcon::Shape::Sms, theme.metrics.iconLarge, theme.seed, screen.column);
    screen.content->addWidget(icon, 0, Qt::AlignHCenter);
    addText(screen.content, translate("auth.two_factor.title"), "title", "title");
    QString subtitle = translate("auth.two_factor.subtitle");
    // Empty for a challenge without a phone number, or one that is not REST; the subtitle then
    // stands without the parentheses.
    if (!obfuscatedPhoneNumber().isEmpty()) {
        // Kept on one line: a number broken after its country code reads badly.
        QString phone = QStringLiteral("(") + obfuscatedPhoneNumber() + QLatin1Char(')');
        subtitle += QLatin1Char(' ') + phone.replace(QLatin1Char(' '), QChar(0x00A0));
    }
    addText(screen.content, subtitle, "subtitle", "subtitle");

    auto* panel = new QFrame(screen.column);
    panel->setObjectName(QStringLiteral("codePanel"));
    setRole(panel, "panel");
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(theme.metrics.gap, theme.metrics.gapLarge, theme.metrics.gap, theme.metrics.gapLarge);
    boxes_ = new SmsCodeBoxes(panel);
    panelLayout->addWidget(boxes_);
    screen.content->addWidget(panel);
    // Filling the last empty box submits by itself, with no click on the button. The signal can
    // also repeat, for example when one of six filled boxes is overwritten, so the guards live in
    // verifyCode() and not here.
    connect(boxes_, &SmsCodeBoxes::completed, this, &MfaVerificationScreen::verifyCode);

    errorLabel_ = addText(screen.content, QString(), "error", "error");

    detailsBox_ = new LongPressFrame(screen.column);
    detailsBox_->setObjectName(QStringLiteral("technicalDetails"));
    setRole(detailsBox_, "details");
    auto* detailsLayout = new QVBoxLayout(detailsBox_);
    detailsLayout->setContentsMargins(theme.metrics.gapSmall + 4, theme.metrics.gapSmall, theme.metrics.gapSmall + 4,
                                      theme.metrics.gapSmall + 4);
    detailsLayout->setSpacing(6);
    auto* captionRow = new QHBoxLayout;
    auto* caption = new QLabel(translate("ui.mfa_verification_screen.details_techniques_appui_long_pour"), detailsBox_);
    caption->setObjectName(QStringLiteral("detailsCaption"));
    caption->setWordWrap(true);
    setRole(caption, "caption");
    captionRow->addWidget(caption, 1);
    captionRow->addWidget(new VectorIcon(VectorIcon::Shape::Copy, theme.metrics.iconSmall, theme.onSurfaceVariant, detailsBox_),
                          0, Qt::AlignTop);
    detailsLayout->addLayout(captionRow);
    detailsText_ = new QLabel(detailsBox_);
    detailsText_->setObjectName(QStringLiteral("detailsText"));
    detailsText_->setWordWrap(true);
    detailsText_->setTextFormat(Qt::PlainText);
    setRole(detailsText_, "mono");
    detailsLayout->addWidget(detailsText_);
    screen.content->addWidget(detailsBox_);
    // The handler reads state_ at the moment of the press, so it copies the details of the latest
    // failure and not those known when the connection was made.
    connect(detailsBox_, &LongPressFrame::longPressed, this, [this] {
        if (state_.technicalDetails) {
            copyWithFeedback(this, *state_.technicalDetails, translate("ui.mfa_verification_screen.details_de_l_erreur_copies"));
        }
    });

    // The page order is a contract with render(), which selects by index: the buttons are added
    // first as page 0 and the progress ring second as page 1. While a request runs, both buttons
    // are therefore off screen and cannot start another.
    actions_ = new QStackedWidget(screen.column);
    actions_->setObjectName(QStringLiteral("actions"));
    auto* buttons = new QWidget(actions_);
    auto* buttonsLayout = new QVBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(theme.metrics.gapSmall);
    auto* verify = makeButton(translate("auth.two_factor.button_verify"), "primary", "verifyButton", buttons);
    connect(verify, &QPushButton::clicked, this, &MfaVerificationScreen::verifyCode);
    buttonsLayout->addWidget(verify);
    auto* resend = makeButton(translate("ui.mfa_verification_screen.renvoyer_le_code"), "text", "resendButton", buttons);
    connect(resend, &QPushButton::clicked, this, &MfaVerificationScreen::sendCode);
    buttonsLayout->addWidget(resend, 0, Qt::AlignHCenter);
    actions_->addWidget(buttons);
    auto* progressPage = new QWidget(actions_);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(new ProgressRing(36, progressPage), 0, Qt::AlignCenter);
    actions_->addWidget(progressPage);
    screen.content->addWidget(actions_);

    DiagnosticLogger::log(std::string("[MFA_SCREEN] MfaVerificationScreen créé. isRestMfa=") +
                          (challenge_.isRestMfa ? "true" : "false") + ", hints=null");
    render();
    sendCode();
}

QString MfaVerificationScreen::obfuscatedPhoneNumber() const {
    if (!challenge_.isRestMfa || !challenge_.phoneNumber) return {};
    return QString::fromStdString(*challenge_.phoneNumber);
}

// Derives the visible parts from state_ alone, so callers change state_ first and call this last.
// Details need an error beside them: with technicalDetails set but no error, the box stays hidden.
void MfaVerificationScreen::render() {
    errorLabel_->setVisible(state_.error.has_value());
    errorLabel_->setText(state_.error.value_or(QString()));
    detailsBox_->setVisible(state_.error.has_value() && state_.technicalDetails.has_value());
    detailsText_->setText(state_.technicalDetails.value_or(QString()));
    actions_->setCurrentIndex(state_.busy ? 1 : 0);
}

// Serves both the automatic first request and the resend button. The stored verification id is
// deliberately not cleared here: if a resend fails, the id from the earlier request remains and a
// code can still be submitted against it.
void MfaVerificationScreen::sendCode() {
    state_.busy = true;
    state_.error.reset();
    state_.technicalDetails.reset();
    render();

    // This flow has a REST path alone, so any other challenge ends here without a request. The
    // outcome is shown through the same error and details fields as a failed request, and busy is
    // taken back before returning so that the buttons reappear.
    if (!challenge_.isRestMfa) {
        const PlainFailure failure(translate("ui.mfa_verification_screen.resolver_natif_est_requis_pour"));
        DiagnosticLogger::log("[MFA_SCREEN] Exception inattendue lors de l'envoi: " + failure.textForm().toStdString() +
                              "\n" + auth_detail::currentStackTrace());
        state_.error = translate("ui.mfa_verification_screen.une_erreur_inattendue_est_survenue");
        state_.technicalDetails = failure.textForm();
        state_.busy = false;
        render();
        return;
    }

    std::shared_ptr<MfaService> service = container_->read(mfaServiceProvider);
    // The job captures the service and a copy of the challenge instead of the screen, so the
    // worker thread touches no widget and no member. Changes to state_ are left to the
    // continuation.
    tw::then(this, runInBackground([service, challenge = challenge_] {
        SendOutcome outcome;
        try {
            // Both values are dereferenced in the call below, so they are checked first. The phone
            // number is handed over as an optional and may be missing.
            if (!challenge.mfaPendingCredential || !challenge.mfaEnrollmentId) {
                throw PlainFailure(translate(QStringLiteral("ui.mfa_verification_screen.defi_incomplet")));
            }
            // The callbacks write into the local outcome by reference, so this relies on them
            // being run before the call returns.
            service->sendVerificationCodeForLoginREST(
                *challenge.mfaPendingCredential, *challenge.mfaEnrollmentId, challenge.phoneNumber,
                [&](const std::string& id) { outcome.verificationId = id; },
                [&](const PlainFailure& failure) { outcome.refused = failure.textForm(); });
        } catch (const std::exception& e) {
            outcome.unexpected = failureTextForm(e);
            outcome.stackTrace = auth_detail::currentStackTrace();
        }
        return outcome;
    }), [this](const SendOutcome& outcome) {
        // Exactly one branch runs. The two failure branches differ in their message: a refusal
        // says the code could not be sent, an exception says something unexpected happened, and
        // each puts its raw text into the details.
        if (outcome.verificationId) {
            state_.verificationId = outcome.verificationId;
        } else if (outcome.refused) {
            DiagnosticLogger::log("[MFA_SCREEN] MFA Login REST send code failed: " + outcome.refused->toStdString());
            state_.error = translate("ui.mfa_verification_screen.impossible_d_envoyer_le_code");
            state_.technicalDetails = outcome.refused;
        } else if (outcome.unexpected) {
            DiagnosticLogger::log("[MFA_SCREEN] Exception REST lors de l'envoi: " + outcome.unexpected->toStdString() +
                                  "\n" + outcome.stackTrace);
            state_.error = translate("ui.mfa_verification_screen.une_erreur_inattendue_est_survenue");
            state_.technicalDetails = outcome.unexpected;
        }
        // Reached from all the branches above, so the buttons come back after success and failure
        // alike.
        state_.busy = false;
        render();
    });
}

void MfaVerificationScreen::verifyCode() {
    const QString code = boxes_->code();
    // Each box holds at most one character, so a length of six means that all are filled; with
    // five filled, code() has five characters and the call ends here. A missing verification id
    // also ends it, without a message, as there is no request to match the code with.
    if (code.size() < SmsCodeBoxes::kLength || !state_.verificationId) return;
    // A sixth digit typed while a request runs must not check a code twice.
    if (state_.busy) return;
    state_.busy = true;
    state_.error.reset();
    render();

    std::shared_ptr<MfaService> service = container_->read(mfaServiceProvider);
    // The id and the code are copied when the job is created, so digits edited while it runs do
    // not alter what is being checked.
    tw::then(this, runInBackground([service, pending = challenge_.mfaPendingCredential.value_or(std::string()),
                     id = *state_.verificationId, code = code.toStdString()] {
        VerifyOutcome outcome;
        try {
            outcome.user = service->solveMfaChallengeREST(pending, id, code);
        } catch (const std::exception& e) {
            outcome.failure = failureTextForm(e);
        }
        return outcome;
    }), [this](const VerifyOutcome& outcome) {
        // container_ is a QPointer and is tested again here because it can have become null while
        // the request ran.
        if (outcome.user && container_) {
            // The session is unlocked before the user is published, so whatever reacts to the new
            // user already finds it unlocked. The screen closes last. Busy stays set on this path,
            // which makes verifyCode() ignore further input while the screen is leaving.
            container_->read(isAppUnlockedProvider)->set(true);
            container_->read(authControllerProvider)->updateUser(UserModel::fromFirebaseUser(*outcome.user));
            close();
            return;
        }
        consoleLine("MFA Login verify code exception: " + outcome.failure.toStdString());
        // Whatever the exception was, the user reads the same message. The boxes keep their
        // digits, so replacing one of them, or pressing the button, submits again.
        state_.error = translate("ui.mfa_verification_screen.code_invalide_ou_expire");
        state_.busy = false;
        render();
    });
}

// Shared by the back button and by a successful check. When no navigator is found, the signal is
// still emitted and nothing is popped.
void MfaVerificationScreen::close() {
    Q_EMIT closing();
    // Its own route, wherever it is now: a page may have come on top meanwhile.
    if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
}

} // namespace tw
