#include "main/gate/GateScreens.h"

#include "core/i18n/Translator.h"
#include "core/security/CompromisedDeviceScreen.h"
#include "core/ui/AppTheme.h"
#include "features/auth/screens/MfaEnrollmentScreen.h"
#include "features/auth/screens/signin/LoginScreen.h"
#include "features/auth/screens/unlock/BiometricUnlockScreen.h"
#include "features/maintenance/MaintenanceScreen.h"
#include "features/update/ForceUpdateScreen.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {
namespace {

QString placeholderTitleKey(GateScreen screen) {
    switch (screen) {
    case GateScreen::Login:
        return QStringLiteral("ui.auth_checker.titre_connexion");
    case GateScreen::MfaEnrollment:
        return QStringLiteral("ui.auth_checker.titre_double_authentification");
    case GateScreen::BiometricUnlock:
        return QStringLiteral("ui.auth_checker.titre_deverrouillage");
    case GateScreen::SovereignSetup:
        return QStringLiteral("ui.auth_checker.titre_identite");
    case GateScreen::Onboarding:
        return QStringLiteral("ui.auth_checker.titre_accueil");
    case GateScreen::Home:
        return QStringLiteral("ui.auth_checker.titre_tableau_de_bord");
    default:
        return QStringLiteral("ui.placeholder_screen.titre");
    }
}

QLabel* centred(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

namespace {

// A turning arc in the accent gold.
class CircularProgress final : public QWidget {
public:
    explicit CircularProgress(QWidget* parent) : QWidget(parent) {
        setFixedSize(40, 40);
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 6) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(buildAppTheme().seed, 4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(rect().adjusted(4, 4, -4, -4), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace

GateWaitingScreen::GateWaitingScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GateWaitingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(new CircularProgress(this), 0, Qt::AlignCenter);
    layout->addStretch(1);
}

GateMessageScreen::GateMessageScreen(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GateMessageScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(centred(text, this));
}

QString GateMessageScreen::text() const { return findChild<QLabel*>()->text(); }

GatePlaceholderScreen::GatePlaceholderScreen(GateScreen screen, std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent), screen_(screen) {
    setObjectName(QString::fromLatin1(gateScreenName(screen)));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* title = centred(translate(placeholderTitleKey(screen)), this);
    title->setObjectName(QStringLiteral("title"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(centred(translate(QStringLiteral("ui.auth_checker.ecran_en_preparation")), this));
    if (onFinish) {
        auto* finish = new QPushButton(translate(QStringLiteral("ui.auth_checker.terminer")), this);
        finish->setObjectName(QStringLiteral("finish"));
        connect(finish, &QPushButton::clicked, this, [onFinish] { onFinish(); });
        layout->addWidget(finish, 0, Qt::AlignCenter);
    }
    layout->addStretch(1);
}

GateScreenFactories GateScreenFactories::defaults() {
    GateScreenFactories f;
    f.waiting = [](GateContext&) { return new GateWaitingScreen(); };
    f.message = [](GateContext&, const QString& text) { return new GateMessageScreen(text); };
    f.compromisedDevice = [](GateContext&) { return new CompromisedDeviceScreen(); };
    f.maintenance = [](GateContext& c) { return new MaintenanceScreen(c.container); };
    f.forceUpdate = [](GateContext& c) { return new ForceUpdateScreen(c.container); };
    auto placeholder = [](GateScreen s) {
        return [s](GateContext&) -> QWidget* { return new GatePlaceholderScreen(s); };
    };
    f.login = [](GateContext& c) { return new LoginScreen(c.container); };
    f.mfaEnrollment = [](GateContext& c, std::optional<QString> initialPhoneNumber) {
        return new MfaEnrollmentScreen(c.container, std::move(initialPhoneNumber));
    };
    f.biometricUnlock = [](GateContext& c) { return new BiometricUnlockScreen(c.container); };
    f.sovereignSetup = placeholder(GateScreen::SovereignSetup);
    f.onboarding = [](GateContext&, std::function<void()> onCompleted) {
        return new GatePlaceholderScreen(GateScreen::Onboarding, std::move(onCompleted));
    };
    f.home = placeholder(GateScreen::Home);
    return f;
}

} // namespace tw
