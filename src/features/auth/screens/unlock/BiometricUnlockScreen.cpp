/*
 * Turns one biometric prompt into the app-wide unlock flag. The first paint queues authenticate(),
 * the button calls it again, and busy_ keeps the two from overlapping while also choosing between
 * the button and the progress ring. The prompt runs a nested event loop inside authenticate(), so
 * the screen can be deleted in the middle of its own method; code after the prompt checks for that
 * before it reads a member.
 */
#include "features/auth/screens/unlock/BiometricUnlockScreen.h"

#include "core/i18n/Translator.h"
#include "core/log/DiagnosticLogger.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/LocalAuthRepository.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/failures/StackTrace.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {
namespace {

// Side of the badge in pixels; with the inset of 20 on each side the fingerprint is left 88 - 40 =
// 48.
constexpr int kBadgeSize = 88;

// The fingerprint in a gold-tinted circle.
class FingerprintBadge final : public QWidget {
public:
    explicit FingerprintBadge(QWidget* parent) : QWidget(parent) { setFixedSize(kBadgeSize, kBadgeSize); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = currentTheme().seed;
        // 40 of 255 is about 16 percent opacity, so the circle is a light wash behind the icon
        // drawn in the full colour.
        tint.setAlpha(40);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(rect());
        VectorIcon::paint(p, VectorIcon::Shape::Fingerprint, QRectF(rect()).adjusted(20, 20, -20, -20), currentTheme().seed);
    }
};

} // namespace

BiometricUnlockScreen::BiometricUnlockScreen(ProviderContainer& container, QWidget* parent)
    : AuthBackdrop(parent), container_(&container) {
    setObjectName(QStringLiteral("BiometricUnlockScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);
    QWidget* panel = nullptr;
    QVBoxLayout* card = makeFrostedPanel(screen.column, "unlockCard", &panel);
    card->addWidget(new FingerprintBadge(panel), 0, Qt::AlignHCenter);
    addText(card, translate("ui.biometric_unlock_screen.application_verrouillee"), "title", "title");
    addText(card, translate("ui.biometric_unlock_screen.veuillez_vous_authentifier_par_empreinte"), "subtitle", "message");

    // Pages are addressed by the order they are added in: 0 is the button and 1 the progress ring,
    // the indices render() uses.
    action_ = new QStackedWidget(panel);
    action_->setObjectName(QStringLiteral("unlockAction"));
    auto* unlock = makeButton(translate("ui.biometric_unlock_screen.deverrouiller"), "primary", "unlockButton", action_);
    unlock->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::LockOpen, 20, theme.onPrimary, devicePixelRatioF())));
    connect(unlock, &QPushButton::clicked, this, &BiometricUnlockScreen::authenticate);
    action_->addWidget(unlock);
    auto* progressPage = new QWidget(action_);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(new ProgressRing(36, progressPage), 0, Qt::AlignCenter);
    action_->addWidget(progressPage);
    card->addWidget(action_);
    screen.content->addWidget(panel);

    // Placed outside the stacked widget, so it stays on screen while the progress ring replaces
    // the unlock button.
    auto* signOut = makeButton(translate("ui.biometric_unlock_screen.se_deconnecter_changer_de_compte"), "text",
                               "signOutButton", screen.column);
    signOut->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Exit, 18, theme.error, devicePixelRatioF())));
    signOut->setStyleSheet(QStringLiteral("color: %1;").arg(theme.error.name()));
    connect(signOut, &QPushButton::clicked, this, [this] {
        DiagnosticLogger::log("[BIOMETRIC_UNLOCK] Clic sur déconnexion. Réinitialisation.");
        if (container_) container_->read(authControllerProvider)->signOut();
    });
    screen.content->addWidget(signOut, 0, Qt::AlignHCenter);

    DiagnosticLogger::log("[BIOMETRIC_UNLOCK] Ecran de verrouillage biométrique initialisé.");
    render();
}

void BiometricUnlockScreen::paintEvent(QPaintEvent* event) {
    AuthBackdrop::paintEvent(event);
    // The prompt comes up by itself once, after the screen's first frame.
    if (prompted_) return;
    // Set before the timer is queued, so a repaint that comes first cannot queue a second prompt.
    prompted_ = true;
    // The zero timer lets paintEvent() return before the prompt opens, as a nested event loop must
    // not run while a paint is in progress. With this as context the call is dropped if the screen
    // is destroyed first.
    QTimer::singleShot(0, this, &BiometricUnlockScreen::authenticate);
}

void BiometricUnlockScreen::render() { action_->setCurrentIndex(busy_ ? 1 : 0); }

void BiometricUnlockScreen::authenticate() {
    if (busy_ || !container_) return;
    busy_ = true;
    render();
    // A guarded pointer on the stack, readable even after the screen itself is deleted.
    QPointer<BiometricUnlockScreen> self(this);
    try {
        DiagnosticLogger::log("[BIOMETRIC_UNLOCK] Tentative d'authentification biométrique locale.");
        std::shared_ptr<LocalAuthRepository> local = container_->read(localAuthRepositoryProvider);
        // The prompt runs its own event loop: the screen may be gone when it returns.
        const bool passed = local->authenticateWithBiometrics(this);
        // self is tested first: container_ is a member and may be read only while the screen
        // exists.
        if (!self || !container_) return;
        if (passed) {
            DiagnosticLogger::log("[BIOMETRIC_UNLOCK] Authentification réussie. Déverrouillage de l'application.");
            container_->read(isAppUnlockedProvider)->set(true); // stays busy until the gate moves on
            return;
        }
        DiagnosticLogger::log("[BIOMETRIC_UNLOCK] Authentification échouée ou annulée.");
        busy_ = false;
        render();
    } catch (const std::exception& e) {
        DiagnosticLogger::log(std::string("[BIOMETRIC_UNLOCK] Exception lors du déverrouillage: ") + e.what() + "\n" +
                              auth_detail::currentStackTrace());
        // An exception can also arrive after the screen is gone, so the members are left alone
        // then.
        if (!self) return;
        busy_ = false;
        render();
    }
}

} // namespace tw
