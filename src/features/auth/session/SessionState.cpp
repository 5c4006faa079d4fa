/*
 * Mirrors Firebase's signed-in user into UI state and keeps the cached ID token in step with it.
 * Listener events are posted to the notifier's thread, where `apply` updates the state, queues a
 * token write or deletion, and reports a changed uid. A shared bridge lets a late event find out
 * that the notifier is gone.
 */
#include "features/auth/session/SessionState.h"

#include "core/log/Console.h"
#include "core/storage/SecureStorageService.h"

#include <QtConcurrent>

namespace tw {

AuthStateNotifier::AuthStateNotifier(std::shared_ptr<firebase::FirebaseAuth> auth, StorageSource storage,
                                     std::function<void()> onUserChanged)
    : StateNotifier<AuthStateValue>(AuthStateValue{}), auth_(std::move(auth)), storage_(std::move(storage)),
      onUserChanged_(std::move(onUserChanged)), bridge_(std::make_shared<Bridge>()) {
    // One worker makes the cache jobs run in the order they were queued.
    cachePool_.setMaxThreadCount(1);
    bridge_->target = this;
    // Events come on the thread that signed in or out; they are handled here, in order.
    listener_ = auth_->addAuthStateListener([bridge = bridge_](const std::optional<firebase::AuthUser>& user) {
        // Held until the event is posted, so the destructor can't clear the target halfway
        // through.
        std::lock_guard lock(bridge->mutex);
        if (bridge->target == nullptr) return;
        AuthStateNotifier* target = bridge->target;
        QMetaObject::invokeMethod(target, [target, user] { target->apply(user, false); }, Qt::QueuedConnection);
    });
    // Ends loading at once with the current user, without calling `onUserChanged_`.
    apply(auth_->currentUser(), true);
}

AuthStateNotifier::~AuthStateNotifier() {
    {
        // Cut the bridge first: an event already under way then finds null and returns.
        std::lock_guard lock(bridge_->mutex);
        bridge_->target = nullptr;
    }
    auth_->removeAuthStateListener(listener_);
    cachePool_.waitForDone();
}

void AuthStateNotifier::apply(const std::optional<firebase::AuthUser>& user, bool initial) {
    // Read before `setState` overwrites it. From uid "a" to "a" the state and token are renewed
    // but no change is reported; from "a" to nobody it is.
    const std::optional<std::string> before = state().user ? std::optional(state().user->uid) : std::nullopt;
    const std::optional<std::string> after = user ? std::optional(user->uid) : std::nullopt;
    setState(AuthStateValue{false, user});
    cacheToken(user.has_value());
    if (!initial && before != after && onUserChanged_) onUserChanged_();
}

void AuthStateNotifier::cacheToken(bool withUser) {
    // Captures copies rather than `this`. Waiting on the store inside the job keeps the next one
    // from overtaking it.
    lastCache_ = QtConcurrent::run(&cachePool_, [auth = auth_, storage = storage_, withUser] {
        if (withUser) {
            try {
                const std::string token = auth->idToken(false);
                storage()->saveSecureData(kTokenCacheKey, token).waitForFinished();
                consoleLine("[SECURITY] Securely cached Firebase JWT.");
            } catch (const std::exception& e) {
                consoleLine(std::string("[SECURITY] Error caching Firebase JWT: ") + e.what());
            } catch (...) {
                consoleLine("[SECURITY] Error caching Firebase JWT: unknown error");
            }
        } else {
            try {
                storage()->deleteSecureData(kTokenCacheKey).waitForFinished();
                consoleLine("[SECURITY] Securely cleared Firebase JWT on sign out.");
            } catch (const std::exception& e) {
                consoleLine(std::string("[SECURITY] Error clearing session token: ") + e.what());
            } catch (...) {
                consoleLine("[SECURITY] Error clearing session token: unknown error");
            }
        }
    });
}

} // namespace tw
