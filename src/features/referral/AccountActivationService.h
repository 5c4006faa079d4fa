#pragma once

#include "features/referral/ReferralModels.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

class ReferralApi;

// Asks the backend to activate the account (its welcome credits) until the
// backend has reported it activated once; that fact is kept per user under
// `account_activated_<uid>` in the encrypted local store. UI thread.
class AccountActivationService : public QObject {
    Q_OBJECT
public:
    using Read = std::function<std::optional<std::string>(const std::string& key)>;
    using Save = std::function<QFuture<void>(const std::string& key, const std::string& value)>;

    AccountActivationService(ReferralApi& api, Read read, Save save, QObject* parent = nullptr);

    static std::string key(const std::string& uid) { return "account_activated_" + uid; }

    // None at once when the flag holds "true"; otherwise the activation's
    // result (none when the call failed), the flag written first when it is
    // done. Fails only when writing the flag fails.
    QFuture<std::optional<ActivationResult>> ensureActivated(const std::string& uid);

private:
    ReferralApi& api_;
    Read read_;
    Save save_;
};

} // namespace tw
