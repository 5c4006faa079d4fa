#pragma once

#include "core/state/AsyncValue.h"

#include <QString>

#include <optional>
#include <string>

namespace tw {

// The screens the root gate chooses from.
enum class GateScreen {
    Waiting,
    Message,
    CompromisedDevice,
    Maintenance,
    ForceUpdate,
    Login,
    MfaEnrollment,
    BiometricUnlock,
    SovereignSetup,
    Onboarding,
    Home,
};

const char* gateScreenName(GateScreen screen);

struct GateChoice {
    GateScreen screen = GateScreen::Waiting;
    // Message screens: the translation key and the error's text (`{e}`).
    QString messageKey;
    QString errorText;
    // Enrolment: the phone number typed at sign-up.
    std::optional<QString> initialPhoneNumber;

    // Another screen, as opposed to the same screen with other details.
    bool sameScreenAs(const GateChoice& other) const {
        return screen == other.screen && messageKey == other.messageKey;
    }
    bool operator==(const GateChoice& other) const {
        return sameScreenAs(other) && errorText == other.errorText && initialPhoneNumber == other.initialPhoneNumber;
    }
};

// The values the gate tests, read in test order; a test that is never
// reached is never read (and so never watched).
class GateInputs {
public:
    virtual ~GateInputs() = default;
    virtual AsyncValue<bool> deviceCompromised() = 0;
    virtual AsyncValue<bool> maintenance() = 0;
    virtual AsyncValue<bool> updateRequired() = 0;
    // The signed-in user's uid, or nothing when signed out.
    virtual AsyncValue<std::optional<std::string>> signedInUser() = 0;
    virtual AsyncValue<bool> mfaEnabled() = 0;
    virtual bool sessionUnlocked() = 0;
    virtual std::optional<QString> pendingPhoneNumber() = 0;
    virtual AsyncValue<bool> recoveryPhrasePresent() = 0;
    virtual AsyncValue<bool> onboardingCompleted() = 0;
};

// The gate's choice: first match wins. Writes the log lines that go with
// the enrolment, the locked session and the error states.
GateChoice chooseGateScreen(GateInputs& inputs);

} // namespace tw
