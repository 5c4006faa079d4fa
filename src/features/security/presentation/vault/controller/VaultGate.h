#pragma once

#include "core/state/ProviderContainer.h"
#include "features/auth/session/LocalAuthRepository.h"
#include "features/auth/device/PamLocalAuth.h"

#include <functional>
#include <memory>

class QWidget;

namespace tw {

namespace firebase {
class FirebaseAuth;
}

// What opens the vault and reveals the phrase. The system prompt comes
// first; when the device offers none, or cannot say whether it does, the
// account's own password is asked and checked with the authentication
// service. The vault never opens without one of the two.
struct VaultGate {
    std::function<LocalAuthRepository::Availability()> availability;
    std::function<bool(QWidget*)> systemPrompt;          // shown on the UI thread
    std::function<bool(QWidget*)> accountPasswordPrompt; // shown on the UI thread

    // True only when one of the prompts was passed.
    bool pass(QWidget* parent) const;
};

// The gate over the providers: the local authentication repository, then the
// signed-in account's password.
VaultGate vaultGateFor(std::shared_ptr<LocalAuthRepository> repository,
                       std::shared_ptr<firebase::FirebaseAuth> auth);
extern const Provider<VaultGate> vaultGateProvider;

// Checks the signed-in user's password by re-authenticating: true when
// accepted, false for a wrong password (typed again); any other failure
// (network, too many attempts, another user) throws. Blocks: call off the UI thread.
PasswordCheck accountPasswordCheck(std::shared_ptr<firebase::FirebaseAuth> auth);

// The password dialog of the account signed in to `auth`; accepted once the
// password passed accountPasswordCheck. Null when nobody with an e-mail is signed in.
QWidget* makeAccountPasswordDialog(QWidget* parent, const std::shared_ptr<firebase::FirebaseAuth>& auth);

} // namespace tw
