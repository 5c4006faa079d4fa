#pragma once

#include "features/auth/screens/GlassAuthButton.h"

#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

namespace tw {

class PhoneField;
class ProviderContainer;

// Creates an account with e-mail and password and collects the mobile number
// of the mandatory SMS second factor. The number goes to the enrolment
// through the pending phone number before the account exists; on success the
// screen closes and the root gate shows the enrolment.
class SignUpScreen : public AuthBackdrop {
    Q_OBJECT
public:
    struct State {
        bool busy = false;
        std::optional<QString> error;
    };

    explicit SignUpScreen(ProviderContainer& container, QWidget* parent = nullptr);

    const State& state() const { return state_; }
    PhoneField* phoneField() const { return phone_; }
    void signUp();

private:
    void showError(const QString& text);
    void render();
    void close();

    QPointer<ProviderContainer> container_;
    State state_;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    PhoneField* phone_ = nullptr;
    QLabel* error_ = nullptr;
    GlassAuthButton* button_ = nullptr;
};

} // namespace tw
