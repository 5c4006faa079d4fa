#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class WorkspaceCryptoService;
class WorkspaceRepository;

// The signed-in user's workspaces. Empty and not loading until the workspace
// listeners exist; they will fill it.
struct WorkspaceState {
    bool isLoading = false;
};

class WorkspaceNotifier : public StateNotifier<WorkspaceState> {
public:
    WorkspaceNotifier() : StateNotifier<WorkspaceState>(WorkspaceState{}) {}
};

// The application's one workspace cipher.
extern const Provider<std::shared_ptr<WorkspaceCryptoService>> workspaceCryptoServiceProvider;

// The one reader and writer of workspace documents, over the shared database
// client; the acting user is the database client's signed-in user.
extern const Provider<std::shared_ptr<WorkspaceRepository>> workspaceRepositoryProvider;

// Rebuilt (a new notifier, empty) whenever the signed-in user or the stored
// phrase changes, and when the phrase import invalidates it.
extern const Provider<std::shared_ptr<WorkspaceNotifier>> workspaceProvider;

} // namespace tw
