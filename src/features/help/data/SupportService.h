#pragma once

#include "core/state/ProviderContainer.h"
#include "features/help/data/SupportReport.h"

#include <chrono>
#include <functional>
#include <memory>

namespace tw {

class CurrentUser;
namespace net {
class BackendRequestBuilder;
class HttpClient;
} // namespace net

// Client of POST /support/report. Blocking; for workers.
class SupportService {
public:
    // A report that gets no answer within this time counts as failed.
    static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

    SupportService(std::shared_ptr<CurrentUser> user, std::shared_ptr<net::HttpClient> http,
                   std::shared_ptr<net::BackendRequestBuilder> requests,
                   std::chrono::milliseconds timeout = kDefaultTimeout);

    // 201 sent, 400 invalid, 429 rateLimited, anything else failed. Nobody
    // signed in: failed, nothing sent. Never throws; a failure on the way
    // writes one console line naming the error's type only.
    SupportSubmitResult submit(const SupportReport& report) const;

    static SupportSubmitResult resultOfStatus(int status);

private:
    std::shared_ptr<CurrentUser> user_;
    std::shared_ptr<net::HttpClient> http_;
    std::shared_ptr<net::BackendRequestBuilder> requests_;
    std::chrono::milliseconds timeout_;
};

// Makes the service a report screen uses, a new one for each screen; over
// the signed-in user, the backend address taken when it is made.
using SupportServiceFactory = std::function<std::shared_ptr<SupportService>()>;
extern const Provider<SupportServiceFactory> supportServiceFactoryProvider;

} // namespace tw
