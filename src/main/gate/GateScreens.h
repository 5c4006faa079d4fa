#pragma once

#include "main/gate/GateDecision.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace tw {

class Navigator;
class ProviderContainer;

// What a gate screen is built with: the application's container and the one
// navigator, whose bottom route holds the gate.
struct GateContext {
    ProviderContainer& container;
    Navigator& navigator;
};

// How the gate builds the screen of each choice. The gate owns what a
// factory returns and deletes it when the choice changes. The defaults build
// the finished screens and, for those not built yet, a titled placeholder.
struct GateScreenFactories {
    using Simple = std::function<QWidget*(GateContext&)>;

    Simple waiting;
    // `text` is the translated message, its `{e}` filled in.
    std::function<QWidget*(GateContext&, const QString& text)> message;
    Simple compromisedDevice;
    Simple maintenance;
    Simple forceUpdate;
    Simple login;
    std::function<QWidget*(GateContext&, std::optional<QString> initialPhoneNumber)> mfaEnrollment;
    Simple biometricUnlock;
    Simple sovereignSetup;
    // `onCompleted` takes no arguments; the screen calls it once the onboarding is stored.
    std::function<QWidget*(GateContext&, std::function<void()> onCompleted)> onboarding;
    Simple home;

    static GateScreenFactories defaults();
};

// The waiting screen: a centred progress indicator in the accent gold.
class GateWaitingScreen : public QWidget {
    Q_OBJECT
public:
    explicit GateWaitingScreen(QWidget* parent = nullptr);
};

// One centred line of text.
class GateMessageScreen : public QWidget {
    Q_OBJECT
public:
    explicit GateMessageScreen(const QString& text, QWidget* parent = nullptr);
    QString text() const;
};

} // namespace tw
