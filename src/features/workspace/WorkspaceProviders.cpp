/*
 * Wires the workspace services into the provider container: the repository receives the shared
 * database client, the cipher and a callback that names the acting user. The notifier is a
 * separate branch whose state lasts no longer than the user it belongs to.
 */
#include "features/workspace/WorkspaceProviders.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/workspace/WorkspaceCryptoService.h"
#include "features/workspace/WorkspaceRepository.h"

namespace tw {

const Provider<std::shared_ptr<WorkspaceCryptoService>> workspaceCryptoServiceProvider{
    "workspaceCryptoServiceProvider", [](Ref&) { return std::make_shared<WorkspaceCryptoService>(); }};

const Provider<std::shared_ptr<WorkspaceRepository>> workspaceRepositoryProvider{
    "workspaceRepositoryProvider", [](Ref& ref) {
        auto user = ref.watch(firestoreUserProvider);
        // The callback holds the user object and asks for its uid at each call, so the answer is
        // current when an operation begins. Without a uid it gives nullopt, which requireUser
        // turns into an error.
        WorkspaceUserSource source = [user]() -> std::optional<WorkspaceUser> {
            const auto uid = user ? user->uid() : std::nullopt;
            if (!uid) return std::nullopt;
            return WorkspaceUser{*uid, {}, std::nullopt};
        };
        return std::make_shared<WorkspaceRepository>(ref.watch(firestoreClientProvider),
                                                     ref.read(workspaceCryptoServiceProvider), std::move(source));
    }};

const Provider<std::shared_ptr<WorkspaceNotifier>> workspaceProvider{
    "workspaceProvider", [](Ref& ref) {
        // The identity state is discarded when the user changes or a phrase is stored.
        ref.watch(sovereignIdentityStateProvider);
        return std::make_shared<WorkspaceNotifier>();
    }};

// Discarded at each change of user.
const PerUserState workspaceIsPerUser{workspaceProvider};

} // namespace tw
