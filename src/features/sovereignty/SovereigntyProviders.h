#pragma once

#include "core/state/ProviderContainer.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <QFuture>

#include <memory>

namespace tw {

// Where the phrase service learns who is signed in. Until the session layer replaces it
// (a root override or its own provider), nobody is signed in and no phrase is read.
extern const Provider<CurrentUidSource> currentUidSourceProvider;

// One service over the secure storage, for the life of the container.
extern const Provider<std::shared_ptr<SovereignIdentityService>> sovereignIdentityServiceProvider;

// Whether the signed-in user has a valid stored phrase. Computed at its first read and
// kept until invalidated (after a phrase is stored, or when the user changes).
extern const Provider<QFuture<bool>> sovereignIdentityStateProvider;

} // namespace tw
