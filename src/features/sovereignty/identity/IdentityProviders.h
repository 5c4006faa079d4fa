#pragma once

#include "core/state/ProviderContainer.h"
#include "features/sovereignty/binding/IdentityRecord.h"

#include <QFuture>

#include <memory>
#include <optional>
#include <vector>

namespace tw {

class IdentityBindingService;

// One service over the shared database client, for the life of the container.
extern const Provider<std::shared_ptr<IdentityBindingService>> identityBindingServiceProvider;

// For the signed-in account (the auth controller's user): whether the phrase
// stored here is the one it is bound to. Nothing when nobody is signed in or
// no valid phrase is stored. An unbound account is bound during the
// computation (matches); when that write fails it stays unbound, so the next
// computation tries again. Computed off the UI thread, once per signed-in user
// until invalidated; a phrase stored elsewhere does not recompute it.
extern const Provider<QFuture<std::optional<IdentityBindingStatus>>> identityBindingStatusProvider;

// The mismatch banner's rule: shown only for a finished computation whose value
// is exactly mismatch (never while computing, after a failure, or for nothing).
bool identityMismatchBannerVisible(const QFuture<std::optional<IdentityBindingStatus>>& status);

// Root overrides the entry point installs so that an earlier build's
// device-wide phrase is adopted for the signed-in user when, and only when,
// the identity check says it matches their account.
std::vector<ProviderOverride> identityProviderOverrides();

} // namespace tw
