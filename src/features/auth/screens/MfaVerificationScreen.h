#pragma once

#include "features/auth/failures/AuthFailure.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tw {

class LongPressFrame;
class ProviderContainer;
class SmsCodeBoxes;

// What the login screen hands over from the backend's second-factor challenge.
struct MfaChallenge {
    std::optional<std::string> mfaPendingCredential;
    std::optional<std::string> mfaEnrollmentId;
    std::optional<std::string> phoneNumber;
    bool isRestMfa = false;

    static MfaChallenge fromFailure(const AuthFailure& failure) {
        return {failure.mfaPendingCredential, failure.mfaEnrollmentId, failure.phoneNumber, failure.isRestMfa};
    }
};

// Asks for the SMS code at sign-in: the code is sent on opening, six filled
// boxes (or the button) have it checked, and success signs in, unlocks the
// session and closes the screen, leaving the root gate underneath to show
// the next one. A sixth digit typed while a request runs is ignored, so one
// code is never checked twice.
class MfaVerificationScreen : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool busy = false;
        std::optional<QString> error;
        std::optional<QString> technicalDetails;
        std::optional<std::string> verificationId;
    };

    MfaVerificationScreen(ProviderContainer& container, MfaChallenge challenge, QWidget* parent = nullptr);

    const State& state() const { return state_; }
    SmsCodeBoxes* codeBoxes() const { return boxes_; }
    // The phone shown in the subtitle: the challenge's, as the backend gave it.
    QString obfuscatedPhoneNumber() const;

    void sendCode();
    void verifyCode();

Q_SIGNALS:
    // The screen is leaving (success or back); emitted before its route is popped.
    void closing();

private:
    void render();
    void close();

    QPointer<ProviderContainer> container_;
    MfaChallenge challenge_;
    State state_;

    SmsCodeBoxes* boxes_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    LongPressFrame* detailsBox_ = nullptr;
    QLabel* detailsText_ = nullptr;
    QStackedWidget* actions_ = nullptr;
};

} // namespace tw
