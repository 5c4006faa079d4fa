/*
 * Carries out the three billing calls along one path: get a token, fill the request input with it
 * and the time-out, let the builder shape the request, send it, then judge the status before
 * reading any body. A status other than 200 ends differently in each: an error with the status for
 * the figures, the backend's own code for a checkout, a plain false for a cancellation.
 */
#include "features/billing/BillingService.h"

#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "features/billing/CallDeadline.h"
#include "features/file_management/data/StrictJson.h"

namespace tw {

BillingService::BillingService(std::shared_ptr<CurrentUser> user, std::shared_ptr<net::HttpClient> http,
                               std::shared_ptr<net::BackendRequestBuilder> requests)
    : user_(std::move(user)), http_(std::move(http)), requests_(std::move(requests)) {}

std::string BillingService::requireToken(bool forceRefresh) const {
    // A missing user object and a user without a uid both count as signed out.
    if (!user_ || !user_->uid()) throw BillingError(kNotSignedInKey);
    return user_->idToken(forceRefresh);
}

BillingInfo BillingService::getBillingInfo(const std::string& untitled) const {
    net::BackendRequestInput input;
    // Whether the token is renewed is decided by the call's own description; the two other calls
    // pass false and take the token idToken() has to give.
    input.idToken = requireToken(net::backendCallSite(net::BackendCall::BillingInfo).forcesIdTokenRefresh);
    input.timeout = kAccountCallTimeout; // the worker is freed too, not only the screen
    const net::HttpResponse response = http_->send(requests_->build(net::BackendCall::BillingInfo, std::move(input)));
    if (response.status != 200) {
        throw BillingError(kLoadFailedKey, {{"statusCode", std::to_string(response.status)}});
    }
    return BillingInfo::fromJson(nlohmann::json::parse(response.body), untitled);
}

std::string BillingService::createCheckoutSession(const std::string& packId, const std::string& promoCode) const {
    net::BackendRequestInput input;
    input.idToken = requireToken(false);
    input.timeout = kAccountCallTimeout;
    input.jsonBody = checkoutRequestBody(packId, promoCode).dump();
    const net::HttpResponse response =
        http_->send(requests_->build(net::BackendCall::BillingCheckout, std::move(input)));
    // The status comes first because a refusal's body may not be JSON: checkoutErrorCode() copes
    // with that, while the parse below would throw.
    if (response.status != 200) throw CheckoutException(checkoutErrorCode(response.body));
    const auto reply = nlohmann::json::parse(response.body);
    strict_json::requireObject(reply, "checkout reply");
    const auto url = strict_json::optText(reply, "url");
    if (!url || url->empty()) throw BillingError(kInvalidUrlKey);
    return *url;
}

bool BillingService::cancelSubscription() const {
    net::BackendRequestInput input;
    input.idToken = requireToken(false);
    input.timeout = kAccountCallTimeout;
    const net::HttpResponse response =
        http_->send(requests_->build(net::BackendCall::BillingCancelSubscription, std::move(input)));
    // False carries no reason, and even another success status such as 204 gives it. A missing
    // user or a transport failure throws instead.
    return response.status == 200;
}

} // namespace tw
