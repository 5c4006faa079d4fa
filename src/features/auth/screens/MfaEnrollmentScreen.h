#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tw {

class EmailVerificationScreen;
class ModalCard;
class PhoneField;
class ProgressRing;
class ProviderContainer;
class SmsCodeBoxes;

// Enrols the mandatory SMS second factor of a signed-in account: first the
// e-mail check (EmailVerificationScreen in its place until the address is
// verified), then the phone number and the six-digit code. Success unlocks
// the session and lets the root gate move on; every way out signs out.
class MfaEnrollmentScreen : public QWidget {
    Q_OBJECT
public:
    enum class Step { PhoneInput, CodeVerification };
    static constexpr int kStepFadeMs = 300;
    struct State {
        Step step = Step::PhoneInput;
        bool busy = false;
        std::optional<QString> error;
        std::optional<std::string> verificationId;
        bool emailVerified = false;
        bool reauthenticationTried = false;
    };

    MfaEnrollmentScreen(ProviderContainer& container, std::optional<QString> initialPhoneNumber,
                        QWidget* parent = nullptr);

    const State& state() const { return state_; }
    PhoneField* phoneField() const { return phone_; }
    SmsCodeBoxes* codeBoxes() const { return boxes_; }

    void sendCode();
    void verifyCode();

private:
    struct SendOutcome;
    void render();
    void onEmailVerified();
    void applySendOutcome(const SendOutcome& outcome);
    void reauthenticateAndRetry();
    void showSessionExpiredDialog();
    void cancelAndSignOut();
    void signOutNow();

    QPointer<ProviderContainer> container_;
    std::optional<QString> initialPhoneNumber_;
    State state_;
    int sends_ = 0;                  // code requests made; a reply to an earlier one is dropped
    bool sending_ = false;           // the last request is still out
    bool resendWhenSettled_ = false; // the address was verified while it was out

    QStackedWidget* body_ = nullptr;
    EmailVerificationScreen* emailScreen_ = nullptr;
    QStackedWidget* steps_ = nullptr;
    PhoneField* phone_ = nullptr;
    SmsCodeBoxes* boxes_ = nullptr;
    QLabel* phoneError_ = nullptr;
    QLabel* codeError_ = nullptr;
    QLabel* codeSentTo_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPushButton* activateButton_ = nullptr;
    ProgressRing* sendProgress_ = nullptr;
    ProgressRing* activateProgress_ = nullptr;
};

} // namespace tw
