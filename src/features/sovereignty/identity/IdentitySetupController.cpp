/*
 * Asks in the background whether the signed-in account already has an identity, and turns a failed
 * check into an empty answer. The loading flag goes up before the work leaves the UI thread and
 * comes down in the continuation, so it also tells a second caller to share the running future.
 */
#include "features/sovereignty/identity/IdentitySetupController.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/IdentityBindingService.h"
#include "features/sovereignty/identity/IdentityProviders.h"

namespace tw {

IdentitySetupController::IdentitySetupController(ProviderContainer& container)
    : StateNotifier<IdentitySetupState>(IdentitySetupState{}), container_(&container) {}

QFuture<std::optional<bool>> IdentitySetupController::checkExistingIdentity() {
    if (state().isLoading) return running_;
    const auto uid = container_ ? container_->read(currentUidSourceProvider)() : std::nullopt;
    if (!uid || uid->empty()) return QtFuture::makeReadyFuture(std::optional<bool>());
    setState(IdentitySetupState{true});
    const auto service = container_->read(identityBindingServiceProvider);
    // The worker gets the service and the user id by value, so it never reads the controller's
    // members from another thread.
    running_ = tw::then(this, runInBackground([service, uid = *uid] { return service->accountHasIdentity(uid); }),
            [this](QFuture<std::optional<bool>> checked) {
                       setState(IdentitySetupState{false});
                       try {
                           // result() rethrows what the worker threw.
                           return checked.result();
                       } catch (...) {
                           return std::optional<bool>();
                       }
                   });
    return running_;
}

} // namespace tw
