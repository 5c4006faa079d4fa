#pragma once

#include "core/timing/Clock.h"
#include "features/referral/ReferralModels.h"

#include <QFuture>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace tw {

class CurrentUser;
namespace net {
class BackendRequestBuilder;
class HttpClient;
} // namespace net

// The one client of the referral and activation endpoints. Requests run on
// workers; each call gives up after kAccountCallTimeout on the clock. Used
// on the UI thread.
class ReferralApi : public QObject {
    Q_OBJECT
public:
    ReferralApi(std::shared_ptr<CurrentUser> user, std::shared_ptr<net::HttpClient> http,
                std::shared_ptr<net::BackendRequestBuilder> requests, std::shared_ptr<Clock> clock,
                QObject* parent = nullptr);

    // GET /referral/me. Fails with ReferralUnavailable (nobody signed in,
    // status 503), ReferralHttpError (other status), the decoding or network
    // error, or AccountCallTimedOut.
    QFuture<ReferralSummary> summary();
    // POST /referral/apply with the code exactly as given; never fails.
    QFuture<ReferralApplyResult> apply(const std::string& code);
    // POST /account/activate; none on any failure. Never fails.
    QFuture<std::optional<ActivationResult>> activate();

    // The same requests, blocking (workers only).
    ReferralSummary fetchSummary() const;
    ReferralApplyResult sendApply(const std::string& code) const;
    std::optional<ActivationResult> sendActivate() const;

    struct Transport;

private:
    // Shared with the workers, so a late request never touches a destroyed client.
    std::shared_ptr<const Transport> transport_;
    std::shared_ptr<Clock> clock_;
};

// The name of an error's type, for console lines that never carry its message.
std::string errorTypeName(const std::exception& error);

} // namespace tw
