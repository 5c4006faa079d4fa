/*
 * Wires the referral client and the activation service into the provider container. The activation
 * service is built on the same client the referral screen reads, and reaches the encrypted store
 * only through two closures.
 */
#include "features/referral/ReferralProviders.h"

#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/net/BackendRequest.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "features/billing/BillingProviders.h"
#include "features/referral/AccountActivationService.h"
#include "features/referral/ReferralApi.h"

namespace tw {

const Provider<std::shared_ptr<ReferralApi>> referralApiProvider{"referralApiProvider", [](Ref& ref) {
    // Transport and clock are billing's own, so deadlines here run on the clock that also decides
    // whether a code can still be applied.
    return std::make_shared<ReferralApi>(ref.watch(firestoreUserProvider), ref.watch(billingHttpClientProvider),
                                         std::make_shared<net::BackendRequestBuilder>(),
                                         ref.watch(billingClockProvider));
}};

const Provider<std::shared_ptr<AccountActivationService>> accountActivationServiceProvider{
    "accountActivationServiceProvider", [](Ref& ref) {
        // Held as a shared pointer because the service's constructor takes only a reference.
        auto api = ref.watch(referralApiProvider);
        auto storage = ref.watch(secureStorageServiceProvider);
        // The service keeps the client alive through the read and save closures.
        return std::make_shared<AccountActivationService>(
            *api, [storage, api](const std::string& key) { return storage->readSecureData(key); },
            [storage](const std::string& key, const std::string& value) { return storage->saveSecureData(key, value); });
    }};

} // namespace tw
