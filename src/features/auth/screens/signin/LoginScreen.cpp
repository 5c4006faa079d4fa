/*
 * Builds the sign-in form and the public verifier card once in the constructor, then only switches
 * texts and visibility. A click or Return calls AuthController and the returned future is dropped;
 * results come back through the controller's stateChanged signal into onControllerState(), which
 * redraws and then picks the follow-up: a new biometric check, the second-factor screen or a snack
 * bar. The two quick sign-in flags and the version text arrive later from asynchronous jobs, so
 * the form is usable before they are known. The widgets must exist before render() or those jobs
 * run, as both write to them directly.
 */
#include "features/auth/screens/signin/LoginScreen.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/DiagnosticLogger.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/LocalAuthRepository.h"
#include "features/auth/failures/StackTrace.h"
#include "features/auth/screens/MfaVerificationScreen.h"
#include "features/auth/screens/signin/ForgotPasswordDialog.h"
#include "features/auth/screens/signin/SignUpScreen.h"
#include "features/security/presentation/audit/AuditScreens.h"
#include "features/update/UpdateGate.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

// A version of 1.2 and a build of 34 give "v1.2 (34)". The empty check throws inside the
// continuation, which puts the exception in the returned future instead of throwing at the reader;
// a failed build number skips the continuation and passes its own exception on.
const Provider<QFuture<QString>> appVersionLabelProvider("appVersionLabelProvider", [](Ref& ref) -> QFuture<QString> {
    const QString version = QCoreApplication::applicationVersion();
    return ref.watch(installedBuildNumberProvider).then([version](const QString& build) {
        if (version.isEmpty()) throw std::runtime_error("the application version is unknown");
        return QStringLiteral("v") + version + QStringLiteral(" (") + build + QLatin1Char(')');
    });
});

namespace {

constexpr int kQuickButtonSize = 56;

const char* stateKind(const AuthControllerState& s) {
    switch (s.kind) {
    case AuthControllerState::Kind::Loading: return "AsyncLoading";
    case AuthControllerState::Kind::Error: return "AsyncError";
    case AuthControllerState::Kind::Data: break;
    }
    return "AsyncData";
}

const char* errorKind(const AuthControllerState& s) {
    if (!s.error) return "null";
    if (std::holds_alternative<AuthFailure>(*s.error)) return "AuthFailure";
    if (std::holds_alternative<QString>(*s.error)) return "String";
    return "Exception";
}

// A separator line with a word in its middle.
QWidget* makeSeparator(const QString& word, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto line = [row] {
        auto* l = new QFrame(row);
        l->setFrameShape(QFrame::HLine);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(currentTheme().outline.name()));
        return l;
    };
    layout->addWidget(line(), 1);
    auto* label = new QLabel(word, row);
    label->setObjectName(QStringLiteral("orLabel"));
    setRole(label, "caption");
    layout->addWidget(label);
    layout->addWidget(line(), 1);
    return row;
}

// The text and link of a line such as "No account? Sign up", one above the
// other so that both fit the narrowest card.
QWidget* makeLinkRow(const QString& text, QPushButton* link, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    addText(layout, text, "body", "linkText");
    link->setParent(row);
    layout->addWidget(link, 0, Qt::AlignHCenter);
    return row;
}

} // namespace

// Reads the controller once and keeps it for the life of the screen, while the container is held
// by a pointer that turns null when it is destroyed, hence the checks in the click handlers. The
// order at the end matters: connect, render the current state, then start the two loads that fill
// in the rest.
LoginScreen::LoginScreen(ProviderContainer& container, QWidget* parent)
    : AuthBackdrop(parent), container_(&container), controller_(container.read(authControllerProvider)) {
    setObjectName(QStringLiteral("LoginScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);

    // The sign-in card.
    QWidget* signInPanel = nullptr;
    QVBoxLayout* card = makeFrostedPanel(screen.column, "signInCard", &signInPanel);
    addText(card, translate("auth.login.title"), "title", "title");
    addText(card, translate("auth.login.subtitle"), "subtitle", "subtitle");
    email_ = makeAuthField(VectorIcon::Shape::Mail, translate("auth.login.email_label"), false, "emailField", signInPanel);
    card->addWidget(email_);
    password_ = makeAuthField(VectorIcon::Shape::Lock, translate("auth.login.password_label"), true, "passwordField",
                              signInPanel);
    card->addWidget(password_);
    connect(password_, &QLineEdit::returnPressed, this, &LoginScreen::signIn);
    auto* forgot = makeButton(translate("auth.login.forgot_password"), "text", "forgotPasswordButton", signInPanel);
    connect(forgot, &QPushButton::clicked, this, [this] {
        if (container_) showForgotPasswordDialog(this, *container_);
    });
    card->addWidget(forgot, 0, Qt::AlignRight);
    signInButton_ = new GlassAuthButton(QString(), [this] { signIn(); }, "signInButton", signInPanel);
    card->addWidget(signInButton_);

    // The separator and the button share one container so that render() hides both with a single
    // call. Both flags start false, so it is hidden until checkBiometricSupport() reports.
    quickAccess_ = new QWidget(signInPanel);
    quickAccess_->setObjectName(QStringLiteral("quickAccess"));
    auto* quickLayout = new QVBoxLayout(quickAccess_);
    quickLayout->setContentsMargins(0, 0, 0, 0);
    quickLayout->setSpacing(theme.metrics.gap);
    quickLayout->addWidget(makeSeparator(translate("auth.login.or"), quickAccess_));
    auto* fingerprint = new QToolButton(quickAccess_);
    fingerprint->setObjectName(QStringLiteral("biometricButton"));
    fingerprint->setAccessibleName(translate("ui.login_screen.connexion_rapide"));
    fingerprint->setToolTip(fingerprint->accessibleName());
    fingerprint->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Fingerprint, 28, theme.onSurface, 2.0)));
    fingerprint->setIconSize(QSize(28, 28));
    fingerprint->setFixedSize(kQuickButtonSize, kQuickButtonSize);
    fingerprint->setCursor(Qt::PointingHandCursor);
    // The integer argument fills %1 with 56 / 2 = 28, which makes the square button a circle; the
    // two-string call then fills %2 and %3 together.
    fingerprint->setStyleSheet(QStringLiteral("QToolButton { border-radius: %1px; border: 1px solid %2; background: %3; }")
                                   .arg(kQuickButtonSize / 2)
                                   .arg(theme.outline.name(), QStringLiteral("rgba(255,255,255,0.7)")));
    connect(fingerprint, &QToolButton::clicked, this, [this] {
        // signInWithBiometrics() has no loading check of its own, so this one keeps a second tap
        // from starting another prompt while a sign-in runs.
        if (controller_ && !controller_->state().isLoading()) controller_->signInWithBiometrics();
    });
    quickLayout->addWidget(fingerprint, 0, Qt::AlignHCenter);
    card->addWidget(quickAccess_);

    auto* signUp = makeButton(translate("auth.login.sign_up_link"), "text", "signUpLink", signInPanel);
    connect(signUp, &QPushButton::clicked, this, [this] {
        if (!container_) return;
        // The page is created only once a navigator is found, so nothing is left without an owner
        // when there is none.
        if (Navigator* navigator = Navigator::of(this)) navigator->push(createPageRoute(new SignUpScreen(*container_)));
    });
    card->addWidget(makeLinkRow(translate("auth.login.no_account"), signUp, signInPanel));
    screen.content->addWidget(signInPanel);

    // The public tools card.
    QWidget* toolsPanel = nullptr;
    QVBoxLayout* tools = makeFrostedPanel(screen.column, "publicToolsCard", &toolsPanel);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(theme.metrics.gapSmall);
    heading->addStretch(1);
    heading->addWidget(new VectorIcon(VectorIcon::Shape::Globe, 22, theme.seed, toolsPanel));
    auto* toolsTitle = new QLabel(translate("ui.login_screen.outils_publics"), toolsPanel);
    toolsTitle->setObjectName(QStringLiteral("publicToolsTitle"));
    toolsTitle->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(theme.type.subtitle + 2));
    heading->addWidget(toolsTitle);
    heading->addStretch(1);
    tools->addLayout(heading);
    addText(tools, translate("ui.login_screen.verifiez_instantanement_la_validite_et"), "body", "publicToolsText");
    auto* verify = makeButton(translate("ui.login_screen.verifier_une_preuve_tarnwick"), "primary", "verifyProofButton",
                              toolsPanel);
    verify->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Shield, 20, theme.onPrimary, 2.0)));
    connect(verify, &QPushButton::clicked, this, [this] {
        if (!container_) return;
        if (Navigator* navigator = Navigator::of(this)) navigator->push(createPageRoute(new AuditScreen(*container_)));
    });
    tools->addWidget(verify);
    screen.content->addWidget(toolsPanel);

    version_ = addText(screen.content, QString(), "caption", "versionLabel");

    // Connecting does not replay the present state, so render() has to follow for the first label.
    // An error already held by the controller is not shown again by a newly built screen.
    connect(controller_.get(), &Notifier::stateChanged, this, &LoginScreen::onControllerState);
    render();
    checkBiometricSupport();
    loadAppVersion();
}

QString LoginScreen::versionLabel() const { return version_->text(); }

// Derives the view from the controller state and the two flags alone, so it can be called after
// any change and repeatedly.
void LoginScreen::render() {
    const bool loading = controller_->state().isLoading();
    signInButton_->setText(loading ? translate("auth.login.button_signing_in") : translate("auth.login.button_sign_in"));
    quickAccess_->setVisible(hasQuickAccessButtons());
}

// Looks the repository up here and hands the background job a shared pointer, so that the job uses
// neither the container nor the screen. If the lookup throws, the flags keep their earlier values
// and the sign-in form works on as before.
void LoginScreen::checkBiometricSupport() {
    std::shared_ptr<LocalAuthRepository> local;
    try {
        local = container_->read(localAuthRepositoryProvider);
    } catch (const std::exception& e) {
        DiagnosticLogger::log(std::string("[LOGIN_SCREEN] Déverrouillage rapide indisponible: ") + e.what());
        return;
    }
    struct Flags {
        bool available = false;
        bool saved = false;
    };
    tw::then(this, runInBackground([local] {
        Flags f;
        f.available = local->isBiometricAvailable();
        try {
            // Only the presence of the e-mail is tested and its value is dropped.
            // signInWithBiometrics() reads both saved items later and ends in an error state when
            // one is absent.
            f.saved = local->getSecureToken(AuthController::kEmailItem).has_value();
        } catch (const std::exception&) {
            f.saved = false; // an unreadable key store offers no quick sign-in
        }
        return f;
    }), [this](const Flags& f) {
        biometricAvailable_ = f.available;
        savedEmail_ = f.saved;
        render();
    });
}

void LoginScreen::loadAppVersion() {
    QFuture<QString> label;
    try {
        label = container_->read(appVersionLabelProvider);
    } catch (const std::exception& e) {
        DiagnosticLogger::log(std::string("[LOGIN_SCREEN] Erreur chargement version: ") + e.what());
        return;
    }
    // Takes the future rather than its value, since result() rethrows a stored exception and the
    // catch below can then log it. The label stays empty in that case.
    tw::then(this, label, [this](QFuture<QString> done) {
        try {
            version_->setText(done.result());
        } catch (const std::exception& e) {
            DiagnosticLogger::log(std::string("[LOGIN_SCREEN] Erreur chargement version: ") + e.what());
        }
    });
}

// Returns silently while a sign-in runs, so pressing Return twice starts one request, and also
// when a field is empty, without touching the controller.
void LoginScreen::signIn() {
    if (controller_->state().isLoading()) return;
    // Spaces around the address are dropped, so one picked up by pasting does no harm; those in
    // the password are kept, because they can be part of it.
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    if (email.isEmpty() || password.isEmpty()) return;
    controller_->signInWithEmail(email.toStdString(), password.toStdString());
}

// Runs on each state change of the controller, including those started by the sign-up screen,
// which uses the same provider. render() comes first so that the button label is right whichever
// branch returns below.
void LoginScreen::onControllerState() {
    const AuthControllerState& s = controller_->state();
    DiagnosticLogger::log(std::string("[LOGIN_SCREEN] authControllerProvider changed: ") + stateKind(s));
    render();
    // signInWithEmail() stores the e-mail before it publishes the user, so checking again can turn
    // the quick sign-in on.
    if (s.kind == AuthControllerState::Kind::Data && s.user) {
        DiagnosticLogger::log("[LOGIN_SCREEN] État data: uid=" + s.user->uid +
                              ". Rafraîchissement des indicateurs biométriques.");
        checkBiometricSupport();
        return;
    }
    if (!s.hasError()) return;
    const QString message = s.errorText();
    DiagnosticLogger::log(std::string("[LOGIN_SCREEN] État erreur: type=") + errorKind(s) +
                          ", message=" + message.toStdString());
    const AuthFailure* failure = s.failure();
    // failure() is null for text and exception errors, so the pointer is tested before the flag;
    // those errors go on to the snack bar.
    if (failure && failure->isRestMfa) {
        DiagnosticLogger::log("[LOGIN_SCREEN] MFA requis. isRestMfa=true, resolver=null. Navigation vers MfaVerificationScreen.");
        try {
            Navigator* navigator = Navigator::of(this);
            // Thrown so that a missing navigator or container takes the same logged path as a
            // failure while the page is built.
            if (!navigator || !container_) throw std::runtime_error("no navigator holds the login screen");
            navigator->push(createPageRoute(new MfaVerificationScreen(*container_, MfaChallenge::fromFailure(*failure))));
            DiagnosticLogger::log("[LOGIN_SCREEN] MfaVerificationScreen affiché.");
        } catch (const std::exception& e) {
            DiagnosticLogger::log(std::string("[LOGIN_SCREEN] CRASH lors du push de MfaVerificationScreen: ") + e.what() +
                                  "\n" + auth_detail::currentStackTrace());
        }
        return;
    }
    DiagnosticLogger::log("[LOGIN_SCREEN] Erreur non-MFA. Affichage d'un SnackBar.");
    showSnackBar(this, message, SnackKind::Plain);
}

} // namespace tw
