#pragma once

#include "features/auth/screens/GlassAuthButton.h"

#include <QPointer>

class QPushButton;
class QStackedWidget;

namespace tw {

class ProviderContainer;

// The lock screen of a saved session: prompts the device owner once by
// itself after the first frame, then on each tap of the unlock button, one
// prompt at a time. Passing it sets the unlock flag and the root gate moves
// on; signing out (always possible) changes accounts.
class BiometricUnlockScreen : public AuthBackdrop {
    Q_OBJECT
public:
    explicit BiometricUnlockScreen(ProviderContainer& container, QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    void authenticate();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    QPointer<ProviderContainer> container_;
    bool busy_ = false;
    bool prompted_ = false;
    QStackedWidget* action_ = nullptr;
};

} // namespace tw
