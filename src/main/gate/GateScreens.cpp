/*
 * Builds the widgets the root gate puts on screen. GateScreenFactories::defaults() fills one
 * factory per choice; each call makes a new widget without a parent, so ownership passes to the
 * caller. Screens that need application state get the container out of GateContext, while the
 * waiting, message and compromised-device factories ignore the context. The waiting and message
 * widgets are built here from plain Qt parts, the others come from their own feature folders.
 */
#include "main/gate/GateScreens.h"

#include "core/i18n/Translator.h"
#include "core/security/CompromisedDeviceScreen.h"
#include "core/ui/AppTheme.h"
#include "features/auth/screens/MfaEnrollmentScreen.h"
#include "features/auth/screens/signin/LoginScreen.h"
#include "features/auth/screens/unlock/BiometricUnlockScreen.h"
#include "features/home/screens/HomeScreen.h"
#include "features/maintenance/MaintenanceScreen.h"
#include "features/onboarding/screens/OnboardingScreen.h"
#include "features/sovereignty/screens/SovereignSetupScreen.h"
#include "features/update/ForceUpdateScreen.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {
namespace {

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
    // The timer is only configured here; showEvent starts it. Each tick adds 6 degrees, so a full
    // turn takes 60 ticks of 16 ms, just under a second, and the modulo keeps the angle between 0
    // and 354.
    explicit CircularProgress(QWidget* parent) : QWidget(parent) {
        setFixedSize(40, 40);
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 6) % 360;
            update();
        });
    }

protected:
    // Tied to visibility, so a hidden indicator does not keep waking the event loop every 16 ms.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(buildAppTheme().seed, 4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // QPainter counts arcs in sixteenths of a degree, counter-clockwise when positive.
        // Negating the angle makes the arc turn clockwise, and the 270-degree span leaves a
        // quarter open. The inset of 4 keeps the 4-wide stroke and its round caps inside the 40 by
        // 40 widget.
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

// Reads the text back from the label the constructor parented to this widget. A second QLabel
// child would make the lookup ambiguous.
QString GateMessageScreen::text() const { return findChild<QLabel*>()->text(); }

GateScreenFactories GateScreenFactories::defaults() {
    GateScreenFactories f;
    f.waiting = [](GateContext&) { return new GateWaitingScreen(); };
    f.message = [](GateContext&, const QString& text) { return new GateMessageScreen(text); };
    f.compromisedDevice = [](GateContext&) { return new CompromisedDeviceScreen(); };
    f.maintenance = [](GateContext& c) { return new MaintenanceScreen(c.container); };
    f.forceUpdate = [](GateContext& c) { return new ForceUpdateScreen(c.container); };
    f.login = [](GateContext& c) { return new LoginScreen(c.container); };
    f.mfaEnrollment = [](GateContext& c, std::optional<QString> initialPhoneNumber) {
        return new MfaEnrollmentScreen(c.container, std::move(initialPhoneNumber));
    };
    f.biometricUnlock = [](GateContext& c) { return new BiometricUnlockScreen(c.container); };
    f.sovereignSetup = [](GateContext& c) { return new SovereignSetupScreen(c.container); };
    // The callback is taken by value and moved on, so the screen holds its own copy for as long as
    // it needs it.
    f.onboarding = [](GateContext& c, std::function<void()> onCompleted) {
        return new OnboardingScreen(c.container, std::move(onCompleted));
    };
    f.home = [](GateContext& c) { return new HomeScreen(c.container); };
    return f;
}

} // namespace tw
