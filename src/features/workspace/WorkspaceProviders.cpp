#include "features/workspace/WorkspaceProviders.h"

#include "features/sovereignty/SovereigntyProviders.h"
#include "features/workspace/WorkspaceCryptoService.h"

namespace tw {

const Provider<std::shared_ptr<WorkspaceCryptoService>> workspaceCryptoServiceProvider{
    "workspaceCryptoServiceProvider", [](Ref&) { return std::make_shared<WorkspaceCryptoService>(); }};

const Provider<std::shared_ptr<WorkspaceNotifier>> workspaceProvider{
    "workspaceProvider", [](Ref& ref) {
        // The identity state is discarded when the user changes or a phrase is stored.
        ref.watch(sovereignIdentityStateProvider);
        return std::make_shared<WorkspaceNotifier>();
    }};

// Discarded at each change of user.
const PerUserState workspaceIsPerUser{workspaceProvider};

} // namespace tw
