#pragma once

#include "core/firebase/auth/FirebaseAuth.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace tw {

class ProviderContainer;

// Makes sure the account's e-mail address is verified before a second factor
// is enrolled: sends the verification e-mail on opening, resends it on
// request, and checks the account again only when the user says so.
class EmailVerificationScreen : public QWidget {
    Q_OBJECT
public:
    EmailVerificationScreen(ProviderContainer& container, std::function<void()> onVerified,
                            std::function<void()> onCancel, QWidget* parent = nullptr);

    bool isSending() const { return sending_; }
    void sendVerificationEmail();
    void checkVerified();

    // The settings of the verification e-mail's link.
    static firebase::ActionCodeSettings actionCodeSettings();

private:
    void render();

    std::shared_ptr<firebase::FirebaseAuth> auth_;
    std::function<void()> onVerified_;
    std::function<void()> onCancel_;
    bool sending_ = false;
    QPushButton* resend_ = nullptr;
};

} // namespace tw
