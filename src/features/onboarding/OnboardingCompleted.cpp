/*
 * Keeps one boolean, whether the first run was finished, in step with a key-store item. The
 * constructor starts a background read and hands its future to follow(); completeOnboarding()
 * later writes the item and sets the state itself. The provider builds the notifier even with a
 * null store, and the throws inside the background tasks turn that null into `false` for the check
 * or an error for the write.
 */
#include "features/onboarding/OnboardingCompleted.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/log/Console.h"
#include "core/log/UncaughtErrors.h"
#include "core/secrets/KeyStoreItems.h"
#include "core/secrets/SecretStore.h"
#include "features/auth/AuthProviders.h"

namespace tw {

OnboardingCompletedNotifier::OnboardingCompletedNotifier(SecretStore* store, QObject* parent)
    : AsyncNotifier<bool>(parent), store_(store) {
    follow(checkOnboarding());
}

QFuture<bool> OnboardingCompletedNotifier::checkOnboarding() const {
    // The task captures the pointer and not `this`, so it never touches a notifier destroyed
    // meanwhile; the store itself must outlive the task.
    SecretStore* store = store_;
    return runInBackground([store] {
        try {
            if (store == nullptr) throw SecretStoreError("no key store");
            const auto value = store->read(keystore::kHasCompletedOnboarding);
            return value.has_value() && *value == "true";
        } catch (const std::exception& e) {
            consoleLine(std::string("[ONBOARDING] Lecture de l'état d'accueil impossible : ") + e.what());
            return false;
        }
    });
}

QFuture<void> OnboardingCompletedNotifier::completeOnboarding() {
    setLoading(false);
    SecretStore* store = store_;
    return tw::then(this, runInBackground([store] {
               if (store == nullptr) throw SecretStoreError("no key store");
               store->write(keystore::kHasCompletedOnboarding, "true");
           }), reportingUncaught([this](QFuture<void> written) {
                  try {
                      // Called for its exception: a failed write is rethrown here, becomes the
                      // error state and leaves `true` unset.
                      written.waitForFinished();
                  } catch (...) {
                      setError(std::current_exception());
                      return;
                  }
                  setValue(true);
              }));
}

const Provider<std::shared_ptr<OnboardingCompletedNotifier>> onboardingCompletedProvider{
    "onboardingCompletedProvider", [](Ref& ref) {
        SecretStore* store = nullptr;
        try {
            store = ref.watch(credentialStoreProvider);
        } catch (const ProviderError&) {
            // No key store installed: the check reports "not completed".
        }
        return std::make_shared<OnboardingCompletedNotifier>(store);
    }};

} // namespace tw
