/*
 * Computes the binding status of the signed-in account and supplies the check that decides on
 * adopting a device-wide phrase. The status provider takes the uid from the auth controller and
 * the phrase from storage, then derives the key and evaluates it on a worker. A listener on the
 * controller invalidates the status when the settled user differs from the one it was computed
 * for. Both uses go through the same IdentityBindingService provider.
 */
#include "features/sovereignty/identity/IdentityProviders.h"

#include "core/async/Background.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/log/Console.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/FirestoreIdentityBindingStore.h"
#include "features/sovereignty/binding/IdentityBindingService.h"
#include "features/workspace/state/WorkspaceProviders.h"

#include <QPointer>

namespace tw {

namespace {

// The user the status is computed for; a controller busy with an operation
// keeps the previous one, so only a real change of user recomputes.
std::optional<std::optional<std::string>> statusUidOf(const AuthControllerState& state) {
    // The two levels differ: an empty outer value means the user is not settled yet, while an
    // outer value holding nothing means signed out.
    if (state.isLoading()) return std::nullopt;
    return state.user ? std::optional<std::string>(state.user->uid) : std::nullopt;
}

IdentityBindingStatus evaluateAndBind(IdentityBindingService& service, const std::string& uid, std::string phrase) {
    const SecretBytes key = MetadataCryptoService::deriveKeyNow(phrase);
    // The phrase is no longer needed once the key exists, so this copy is wiped before the
    // blocking calls to the server.
    secureWipe(phrase);
    const auto status = service.evaluate(uid, key);
    // Only an unbound account may be written to. bind() replaces the whole document, so calling it
    // after mismatch or unknown could overwrite another phrase's binding.
    if (status != IdentityBindingStatus::unbound) return status;
    try {
        service.bind(uid, key);
        return IdentityBindingStatus::matches;
    } catch (const std::exception& e) {
        consoleLine(std::string("[IDENTITY] Liaison reportée : ") + e.what());
        return IdentityBindingStatus::unbound;
    }
}

} // namespace

const Provider<std::shared_ptr<IdentityBindingService>> identityBindingServiceProvider{
    "identityBindingServiceProvider", [](Ref& ref) {
        return std::make_shared<IdentityBindingService>(
            std::make_shared<FirestoreIdentityBindingStore>(ref.watch(firestoreClientProvider)),
            std::make_shared<MetadataCryptoService>(), ref.watch(workspaceCryptoServiceProvider));
    }};

const Provider<QFuture<std::optional<IdentityBindingStatus>>> identityBindingStatusProvider{
    "identityBindingStatusProvider", [](Ref& ref) -> QFuture<std::optional<IdentityBindingStatus>> {
        using Result = std::optional<IdentityBindingStatus>;
        const auto controller = ref.watch(authControllerProvider);
        // A loading controller is treated as having no user for now. If it then settles on the uid
        // "a", the listener sees "a" against nothing and invalidates; if it settles signed out,
        // the empty result already stands.
        const auto uid = statusUidOf(controller->state()).value_or(std::nullopt);
        QPointer<ProviderContainer> container(&ref.container());
        // The queued call runs later from the event loop, when the container or controller may be
        // gone, so it holds only weak handles and checks both.
        const auto connection = QObject::connect(
            controller.get(), &Notifier::stateChanged, &ref.container(),
            [container, weak = std::weak_ptr<AuthController>(controller), uid] {
                const auto c = weak.lock();
                if (!c || !container) return;
                const auto next = statusUidOf(c->state());
                if (next && *next != uid) container->invalidate(identityBindingStatusProvider);
            },
            Qt::QueuedConnection);
        // Each computation makes its own connection. Without this, old listeners would stay and
        // compare against outdated uids.
        ref.onDispose([connection] { QObject::disconnect(connection); });
        if (!uid) return QtFuture::makeReadyFuture(Result());

        const auto phrases = ref.watch(sovereignIdentityServiceProvider);
        // The phrase store follows the session's user; both must be the same account.
        if (ref.watch(currentUidSourceProvider)() != uid) return QtFuture::makeReadyFuture(Result());
        // Read before the work moves to the background, right after the uid comparison, so a later
        // change of user cannot pair this uid with another account's phrase.
        auto phrase = phrases->getMnemonic();
        if (!phrase || !SovereignIdentityService::validateMnemonic(*phrase)) return QtFuture::makeReadyFuture(Result());

        const auto service = ref.watch(identityBindingServiceProvider);
        // The captured shared pointer keeps the service alive until the worker finishes, even if
        // the provider's value is discarded meanwhile.
        return runInBackground([service, uid = *uid, phrase = std::move(*phrase)]() mutable -> Result {
            return evaluateAndBind(*service, uid, std::move(phrase));
        });
    }};

// Discarded at each change of user.
const PerUserState identityBindingStatusIsPerUser{identityBindingStatusProvider};

bool identityMismatchBannerVisible(const QFuture<std::optional<IdentityBindingStatus>>& status) {
    // result() waits on an unfinished future and needs a stored value to return, so these states
    // are ruled out first.
    if (!status.isValid() || !status.isFinished() || status.isCanceled() || status.resultCount() == 0) return false;
    try {
        const auto value = status.result();
        // An empty optional compares unequal to an enumerator, so a computation that yielded
        // nothing shows no banner.
        return value == IdentityBindingStatus::mismatch;
    } catch (...) {
        return false;
    }
}

std::vector<ProviderOverride> identityProviderOverrides() {
    return {overrideWith(legacyPhraseMatcherProvider, [](Ref& ref) -> LegacyPhraseMatcher {
        const auto service = ref.watch(identityBindingServiceProvider);
        return [service](const std::string& uid, const std::string& phrase) {
            // Calls evaluate() directly, not evaluateAndBind(): an unbound account offers no
            // evidence that the phrase is its own, so it is neither bound to it nor given a copy.
            // Mismatch and unknown refuse adoption as well.
            return service->evaluate(uid, MetadataCryptoService::deriveKeyNow(phrase)) == IdentityBindingStatus::matches;
        };
    })};
}

} // namespace tw
