/*
 * Picks the screen to show by running a fixed series of tests and returning at the first one that
 * settles the matter. Inputs are read one at a time, so a later input is not touched while an
 * earlier test still decides. Tests that guard access wait for a value and show a message on
 * failure, while maintenance, update and onboarding let the user pass when their value fails. No
 * state is kept between calls.
 */
#include "main/gate/GateDecision.h"

#include "core/log/Console.h"
#include "core/log/DiagnosticLogger.h"

namespace tw {
namespace {

GateChoice screen(GateScreen s) {
    GateChoice c;
    c.screen = s;
    return c;
}

// Call it only with a value that has an error. The key stays untranslated here; whoever builds the
// screen translates it and inserts errorText.
template <typename T>
GateChoice message(const char* key, const AsyncValue<T>& failed) {
    GateChoice c;
    c.screen = GateScreen::Message;
    c.messageKey = QString::fromLatin1(key);
    c.errorText = QString::fromStdString(asyncErrorText(failed.error()));
    return c;
}

// Tests 2 and 3 go by the last value produced, whatever the state now.
bool lastValueIsTrue(const AsyncValue<bool>& v) { return v.value().value_or(false); }

} // namespace

const char* gateScreenName(GateScreen screen) {
    switch (screen) {
    case GateScreen::Waiting:
        return "waiting";
    case GateScreen::Message:
        return "message";
    case GateScreen::CompromisedDevice:
        return "CompromisedDeviceScreen";
    case GateScreen::Maintenance:
        return "MaintenanceScreen";
    case GateScreen::ForceUpdate:
        return "ForceUpdateScreen";
    case GateScreen::Login:
        return "LoginScreen";
    case GateScreen::MfaEnrollment:
        return "MfaEnrollmentScreen";
    case GateScreen::BiometricUnlock:
        return "BiometricUnlockScreen";
    case GateScreen::SovereignSetup:
        return "SovereignSetupScreen";
    case GateScreen::Onboarding:
        return "OnboardingScreen";
    case GateScreen::Home:
        return "HomeScreen";
    }
    return "unknown";
}

// The order is the rule. With a sound device, maintenance still loading, no update, a signed-in
// user, MFA enabled and a locked session, tests 1 to 5 pass, test 6 returns BiometricUnlock, and
// the recovery phrase is never read.
GateChoice chooseGateScreen(GateInputs& inputs) {
    // 1. A recomputation after a refresh shows what was shown before.
    const auto compromised = inputs.deviceCompromised().settled();
    if (compromised.isLoading()) return screen(GateScreen::Waiting);
    if (compromised.hasError()) return message("ui.main.erreur_securite", compromised);
    // Loading and error have returned above, so the value can be dereferenced. The later tests
    // follow the same pattern.
    if (*compromised.value()) return screen(GateScreen::CompromisedDevice);

    // 2, 3. Never block: loading and errors count as "no".
    if (lastValueIsTrue(inputs.maintenance())) return screen(GateScreen::Maintenance);
    if (lastValueIsTrue(inputs.updateRequired())) return screen(GateScreen::ForceUpdate);

    // 4.
    const auto user = inputs.signedInUser().settled();
    if (user.isLoading()) return screen(GateScreen::Waiting);
    if (user.hasError()) return message("ui.main.error", user);
    // Two levels: the outer value says that the sign-in state is known, the inner optional says
    // whether there is a user.
    if (!user.value()->has_value()) return screen(GateScreen::Login);
    const std::string uid = **user.value();

    // 5.
    const auto mfa = inputs.mfaEnabled().settled();
    if (mfa.isLoading()) return screen(GateScreen::Waiting);
    if (mfa.hasError()) {
        consoleLine("MFA Error in AuthChecker: " + asyncErrorText(mfa.error()) + "\n" + mfa.stackTrace());
        return message("ui.main.erreur_mfa", mfa);
    }
    if (!*mfa.value()) {
        GateChoice c = screen(GateScreen::MfaEnrollment);
        // Read only on this path, so a pending number has no effect on any other choice.
        c.initialPhoneNumber = inputs.pendingPhoneNumber();
        consoleLine("MFA: Enrollment required for user " + uid +
                    ". Pending phone présent: " + (c.initialPhoneNumber ? "true" : "false"));
        return c;
    }

    // 6.
    if (!inputs.sessionUnlocked()) {
        DiagnosticLogger::log(
            "[AUTH_CHECKER] Session verrouillée. Affichage de l'écran de déverrouillage biométrique.");
        return screen(GateScreen::BiometricUnlock);
    }

    // 7.
    const auto phrase = inputs.recoveryPhrasePresent().settled();
    if (phrase.isLoading()) return screen(GateScreen::Waiting);
    if (phrase.hasError()) {
        consoleLine("Sovereign State Error: " + asyncErrorText(phrase.error()) + "\n" + phrase.stackTrace());
        return message("ui.main.erreur_souverainete", phrase);
    }
    if (!*phrase.value()) return screen(GateScreen::SovereignSetup);

    // 8. A failure lets the user through to the home screen.
    const auto onboarding = inputs.onboardingCompleted().settled();
    if (onboarding.isLoading()) return screen(GateScreen::Waiting);
    // The error test must come first: it keeps the dereference from running on a failed value.
    if (onboarding.hasError() || *onboarding.value()) return screen(GateScreen::Home);
    return screen(GateScreen::Onboarding);
}

} // namespace tw
