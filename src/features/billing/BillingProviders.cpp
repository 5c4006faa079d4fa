/*
 * Builds the billing objects on demand and connects them. The service is made from the signed-in
 * user and the HTTP transport, the controller from that service, the URL launcher and the clock.
 * The service watches what it is built from and follows its changes, whereas the controller reads
 * its parts once and keeps them until it is discarded with its user. Clock, transport and launcher
 * are providers of their own, so each can be replaced without touching the rest.
 */
#include "features/billing/BillingProviders.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/platform/Facilities.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingService.h"

namespace tw {

const Provider<std::shared_ptr<Clock>> billingClockProvider{"billingClockProvider",
                                                             [](Ref&) { return Clock::system(); }};

const Provider<std::shared_ptr<net::HttpClient>> billingHttpClientProvider{
    "billingHttpClientProvider",
    [](Ref&) -> std::shared_ptr<net::HttpClient> { return std::make_shared<net::CurlHttpClient>(); }};

const Provider<platform::UrlLauncherFacility*> billingUrlLauncherProvider{
    "billingUrlLauncherProvider", [](Ref&) -> platform::UrlLauncherFacility* { return nullptr; }};

const Provider<std::shared_ptr<BillingService>> billingServiceProvider{
    "billingServiceProvider", [](Ref& ref) {
        return std::make_shared<BillingService>(ref.watch(firestoreUserProvider), ref.watch(billingHttpClientProvider),
                                                std::make_shared<net::BackendRequestBuilder>());
    }};

const Provider<std::shared_ptr<BillingController>> billingControllerProvider{
    "billingControllerProvider", [](Ref& ref) {
        platform::UrlLauncherFacility* launcher = ref.read(billingUrlLauncherProvider);
        BillingController::UrlOpener opener;
        // Both callbacks hold the bare pointer, so the facility must outlive the controller.
        // Without a launcher this one answers false; it has to be asked first, because open() uses
        // the pointer untested.
        opener.canOpen = [launcher](const QUrl&) { return launcher != nullptr && launcher->isAvailable(); };
        opener.open = [launcher](const QUrl& url) { launcher->openUrl(url); };
        // Read, not watched: rebuilt only at a change of user, so that the last
        // user's credits never pass the next one's cost check.
        return std::make_shared<BillingController>(ref.read(billingServiceProvider), std::move(opener), nullptr,
                                                   ref.read(billingClockProvider));
    }};

// Discarded at each change of user.
const PerUserState billingControllerIsPerUser{billingControllerProvider};

} // namespace tw
