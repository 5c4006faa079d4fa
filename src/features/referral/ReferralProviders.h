#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class AccountActivationService;
class ReferralApi;

// The one referral client, over the signed-in user and the billing transport and clock.
extern const Provider<std::shared_ptr<ReferralApi>> referralApiProvider;
// The activation service over the encrypted local store.
extern const Provider<std::shared_ptr<AccountActivationService>> accountActivationServiceProvider;

} // namespace tw
