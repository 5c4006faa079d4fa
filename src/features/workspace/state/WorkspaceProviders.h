#pragma once

#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/state/WorkspaceState.h"

#include <memory>

namespace tw {

class WorkspaceCryptoService;
class WorkspaceRepository;

// The application's one workspace cipher.
extern const Provider<std::shared_ptr<WorkspaceCryptoService>> workspaceCryptoServiceProvider;

// The one reader and writer of workspace documents, over the shared database
// client; the acting user is the database client's signed-in user, with the
// account's e-mail.
extern const Provider<std::shared_ptr<WorkspaceRepository>> workspaceRepositoryProvider;

// The one clock of the workspace screens (the invitation-code expiry chips
// of the creation and administration pages); tests and the gallery fix it.
extern const Provider<std::shared_ptr<Clock>> workspaceClockProvider;

// Rebuilt (a new notifier, empty, its listeners started anew) whenever the
// signed-in user or the stored phrase changes, and when the phrase import
// invalidates it. The old notifier's listeners and user key go with it.
extern const Provider<std::shared_ptr<WorkspaceNotifier>> workspaceProvider;

} // namespace tw
