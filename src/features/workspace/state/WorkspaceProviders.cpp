/*
 * Wires the workspace feature together: a cipher, a repository and a notifier, built from the
 * session's providers. Repository and notifier receive the acting user as a function, so the
 * account is looked up at each call instead of being fixed at construction. A change in a watched
 * provider rebuilds what depends on it, and disposal stops the old notifier's listeners. Values
 * taken with read are picked up at build time and cause no rebuild themselves.
 */
#include "features/workspace/state/WorkspaceProviders.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "features/auth/AuthProviders.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/workspace/data/WorkspaceCryptoService.h"
#include "features/workspace/data/WorkspaceRepository.h"

namespace tw {

const Provider<std::shared_ptr<Clock>> workspaceClockProvider{"workspaceClockProvider", [](Ref&) { return Clock::system(); }};

namespace {

// The authentication client when the session installed one (tests and tools run without).
std::shared_ptr<firebase::FirebaseAuth> authOf(Ref& ref) {
    try {
        return ref.read(firebaseAuthProvider);
    } catch (const std::exception&) {
        // Null makes userSource report the uid with an empty e-mail, so a missing client costs
        // only the address.
        return nullptr;
    }
}

// The signed-in account as the workspace documents record it: its uid, and
// its e-mail when the session's user is that account.
WorkspaceUserSource userSource(std::shared_ptr<CurrentUser> user, std::shared_ptr<firebase::FirebaseAuth> auth) {
    return [user, auth]() -> std::optional<WorkspaceUser> {
        const auto uid = user ? user->uid() : std::nullopt;
        if (!uid) return std::nullopt;
        WorkspaceUser out{*uid, {}, std::nullopt};
        if (auth) {
            // The uids must match: with uid A from `user` and account B here, the result is A with
            // an empty e-mail, not A with B's address.
            if (const auto account = auth->currentUser(); account && account->uid == *uid) {
                out.email = account->email.value_or("");
            }
        }
        return out;
    };
}

} // namespace

const Provider<std::shared_ptr<WorkspaceCryptoService>> workspaceCryptoServiceProvider{
    "workspaceCryptoServiceProvider", [](Ref&) { return std::make_shared<WorkspaceCryptoService>(); }};

const Provider<std::shared_ptr<WorkspaceRepository>> workspaceRepositoryProvider{
    "workspaceRepositoryProvider", [](Ref& ref) {
        auto source = userSource(ref.watch(firestoreUserProvider), authOf(ref));
        return std::make_shared<WorkspaceRepository>(ref.watch(firestoreClientProvider),
                                                     ref.read(workspaceCryptoServiceProvider), std::move(source));
    }};

const Provider<std::shared_ptr<WorkspaceNotifier>> workspaceProvider{
    "workspaceProvider", [](Ref& ref) {
        // The identity state is discarded when the user changes or a phrase is stored.
        ref.watch(sovereignIdentityStateProvider);
        // Watching the repository also carries a change of its user or database client through to
        // the notifier, which is then rebuilt on the new repository.
        auto repo = ref.watch(workspaceRepositoryProvider);
        auto identity = ref.read(sovereignIdentityServiceProvider);
        WorkspaceNotifier::Deps deps;
        deps.repo = repo;
        deps.crypto = ref.read(workspaceCryptoServiceProvider);
        deps.user = userSource(ref.read(firestoreUserProvider), authOf(ref));
        deps.phrase = [identity]() -> std::optional<std::string> {
            if (!identity) return std::nullopt;
            auto phrase = identity->getMnemonic();
            // A stored phrase that fails validation counts as none. The check runs at each call,
            // on the phrase stored at that moment.
            if (!phrase || !SovereignIdentityService::validateMnemonic(*phrase)) return std::nullopt;
            return phrase;
        };
        deps.deriveUmk = [](const std::string& phrase) { return MetadataCryptoService::deriveKeyNow(phrase); };
        auto notifier = std::make_shared<WorkspaceNotifier>(std::move(deps));
        notifier->build();
        // The weak pointer keeps this callback from holding the notifier alive. If someone else
        // still holds it at disposal, its subscriptions are cancelled all the same.
        ref.onDispose([weak = std::weak_ptr<WorkspaceNotifier>(notifier)] {
            if (auto n = weak.lock()) n->cancelAllSubscriptions();
        });
        return notifier;
    }};

// Discarded at each change of user.
const PerUserState workspaceIsPerUser{workspaceProvider};

} // namespace tw
