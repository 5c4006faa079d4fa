#pragma once

#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"

#include <memory>

namespace tw {

class BillingController;
class BillingService;
namespace net {
class HttpClient;
}
namespace platform {
class UrlLauncherFacility;
}

// The clock the time-outs of the billing, referral and activation calls run on.
extern const Provider<std::shared_ptr<Clock>> billingClockProvider;
// The transport of the billing calls (libcurl).
extern const Provider<std::shared_ptr<net::HttpClient>> billingHttpClientProvider;
// Where checkout pages are opened; none (nothing can be opened) unless the
// entry point installs the platform's facility.
extern const Provider<platform::UrlLauncherFacility*> billingUrlLauncherProvider;
// The one billing client, over the signed-in user of firestoreUserProvider.
extern const Provider<std::shared_ptr<BillingService>> billingServiceProvider;
// The one billing state; its first load starts when it is first read.
extern const Provider<std::shared_ptr<BillingController>> billingControllerProvider;

} // namespace tw
