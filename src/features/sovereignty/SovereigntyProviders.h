#pragma once

#include "core/state/ProviderContainer.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <QFuture>

#include <functional>
#include <memory>
#include <string>

namespace tw {

// Where the phrase service learns who is signed in. Until the session layer replaces it
// (a root override or its own provider), nobody is signed in and no phrase is read.
extern const Provider<CurrentUidSource> currentUidSourceProvider;

// One service over the secure storage, for the life of the container.
extern const Provider<std::shared_ptr<SovereignIdentityService>> sovereignIdentityServiceProvider;

// Whether the device-wide phrase of an earlier build belongs to `uid`. Called on a
// worker thread; true only when the identity check says it matches.
using LegacyPhraseMatcher = std::function<bool(const std::string& uid, const std::string& phrase)>;

// Nothing (no adoption) until the identity layer installs its check
// (identityProviderOverrides).
extern const Provider<LegacyPhraseMatcher> legacyPhraseMatcherProvider;

// Whether the signed-in user has a valid stored phrase. Computed at its first read and
// kept until invalidated (after a phrase is stored, or when the user changes).
// A user without one, on a device holding an earlier build's device-wide phrase,
// is given a copy of it first when the matcher says it is theirs.
extern const Provider<QFuture<bool>> sovereignIdentityStateProvider;

} // namespace tw
