#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class WorkspaceCryptoService;

// The signed-in user's workspaces. Empty and not loading until the workspace
// listeners exist; they will fill it.
struct WorkspaceState {
    bool isLoading = false;
};

class WorkspaceNotifier : public StateNotifier<WorkspaceState> {
public:
    WorkspaceNotifier() : StateNotifier<WorkspaceState>(WorkspaceState{}) {}
};

// The application's one workspace key cipher.
extern const Provider<std::shared_ptr<WorkspaceCryptoService>> workspaceCryptoServiceProvider;

// Rebuilt (a new notifier, empty) whenever the signed-in user or the stored
// phrase changes, and when the phrase import invalidates it.
extern const Provider<std::shared_ptr<WorkspaceNotifier>> workspaceProvider;

} // namespace tw
