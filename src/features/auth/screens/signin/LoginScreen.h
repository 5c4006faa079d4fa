#pragma once

#include "core/state/ProviderContainer.h"
#include "features/auth/screens/GlassAuthButton.h"

#include <QFuture>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

class AuthController;

// "v<version> (<build>)" of the running application; fails when either is unknown.
extern const Provider<QFuture<QString>> appVersionLabelProvider;

// What the root gate shows when nobody is signed in: the sign-in card (e-mail
// and password, the device-unlock quick sign-in when the device can prompt
// and an e-mail is saved, the reset dialog, the sign-up screen), the public
// verifier card and the version. A second-factor challenge opens the SMS
// verification above it; every other failure is a snack bar. The screen never
// moves on by itself: the gate does, once a user is signed in.
class LoginScreen : public AuthBackdrop {
    Q_OBJECT
public:
    explicit LoginScreen(ProviderContainer& container, QWidget* parent = nullptr);

    bool hasQuickAccessButtons() const { return biometricAvailable_ && savedEmail_; }
    QString versionLabel() const;

private:
    void checkBiometricSupport();
    void loadAppVersion();
    void onControllerState();
    void signIn();
    void render();

    QPointer<ProviderContainer> container_;
    std::shared_ptr<AuthController> controller_;
    bool biometricAvailable_ = false;
    bool savedEmail_ = false;

    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    GlassAuthButton* signInButton_ = nullptr;
    QWidget* quickAccess_ = nullptr;
    QLabel* version_ = nullptr;
};

} // namespace tw
