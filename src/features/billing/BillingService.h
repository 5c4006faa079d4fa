#pragma once

#include "features/billing/BillingInfo.h"

#include <memory>
#include <string>

namespace tw {

class CurrentUser;
namespace net {
class BackendRequestBuilder;
class HttpClient;
} // namespace net

// Client of the backend's three billing calls. Holds no state and caches
// nothing: every call takes its tokens and sends one request. The methods
// block (token refresh, HTTP) and belong on a worker.
class BillingService {
public:
    static constexpr const char* kNotSignedInKey = "ui.billing_service.utilisateur_non_connecte";
    static constexpr const char* kLoadFailedKey = "ui.billing_service.impossible_de_charger_les_informations";
    static constexpr const char* kInvalidUrlKey = "ui.billing_service.url_stripe_invalide_recue";
    static constexpr const char* kUntitledKey = "ui.billing_service.sans_titre";

    BillingService(std::shared_ptr<CurrentUser> user, std::shared_ptr<net::HttpClient> http,
                   std::shared_ptr<net::BackendRequestBuilder> requests);

    // GET /billing/info with a freshly refreshed ID token. `untitled` names
    // the consumptions that have no title. Throws BillingError without a
    // user (nothing sent) or on a status other than 200; transport, token
    // and JSON errors pass through unchanged.
    BillingInfo getBillingInfo(const std::string& untitled) const;
    // POST /billing/checkout; the checkout page's address. Throws
    // CheckoutException on a status other than 200, BillingError without a
    // user or without a usable "url".
    std::string createCheckoutSession(const std::string& packId, const std::string& promoCode) const;
    // POST /billing/cancel-subscription; true exactly on status 200.
    bool cancelSubscription() const;

private:
    std::string requireToken(bool forceRefresh) const;

    std::shared_ptr<CurrentUser> user_;
    std::shared_ptr<net::HttpClient> http_;
    std::shared_ptr<net::BackendRequestBuilder> requests_;
};

} // namespace tw
