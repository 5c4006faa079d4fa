#pragma once

#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "features/billing/BillingInfo.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

class BillingService;

// The one billing state of the application: loading, data (a BillingInfo or
// none) or error. Lives on the UI thread; the service runs on workers and
// each answer is applied on the UI thread in the order the answers arrive,
// so of overlapping refreshes the last to finish wins. stateChanged() is
// emitted on every change of phase or value.
class BillingController : public Notifier {
    Q_OBJECT
public:
    enum class Phase { Loading, Data, Error };

    // Opening the checkout page outside the application.
    struct UrlOpener {
        std::function<bool(const QUrl&)> canOpen;
        std::function<void(const QUrl&)> open;
    };

    static constexpr const char* kCannotOpenUrlKey = "ui.billing_provider.impossible_d_ouvrir_l_url";

    // Starts the first load at once: any failure of it gives data with none.
    // Every call gives up after kAccountCallTimeout on `clock` (the system
    // clock when none) as a failure of its own.
    BillingController(std::shared_ptr<BillingService> service, UrlOpener opener, QObject* parent = nullptr,
                      std::shared_ptr<Clock> clock = nullptr);
    ~BillingController() override;

    Phase phase() const { return phase_; }
    bool isLoading() const { return phase_ == Phase::Loading; }
    // The figures; none while loading, after a failed first load, and in the error form.
    const std::optional<BillingInfo>& info() const { return info_; }
    // The failure of the error form (null otherwise) and its text for the user.
    std::exception_ptr error() const { return error_; }
    QString errorText() const;

    // The figures the credit and storage checks read: while a reload runs,
    // the last figures known (kept beside the loading form, which shows
    // none); none in the error form. A change of user builds a new
    // controller, so nothing of the last user's survives it.
    const std::optional<BillingInfo>& infoForChecks() const { return phase_ == Phase::Loading ? previous_ : info_; }
    // The balance the notarisation screens count with: 10 credits while no
    // figures are held (they then skip the storage check, see hasInfo()).
    double creditsForCostCheck() const;
    bool hasInfo() const { return infoForChecks().has_value(); }

    // Loading, then data or error. Never fails; completes once settled.
    QFuture<void> refresh();
    // True once the backend accepted and the following refresh has settled;
    // false on refusal (state untouched) or failure (error form).
    QFuture<bool> cancelSubscription();
    // Nothing once the checkout page was handed to the browser; otherwise an
    // error code: the backend's refusal code (state untouched) or
    // "checkout_failed" (error form).
    QFuture<std::optional<std::string>> purchasePack(const std::string& packId, const std::string& promoCode);

    // https anywhere, http to this machine only; anything else is never opened.
    static bool isOpenableCheckoutUrl(const QUrl& url);

private:
    void set(Phase phase, std::optional<BillingInfo> info, std::exception_ptr error);
    QFuture<BillingInfo> fetch();

    std::shared_ptr<BillingService> service_;
    UrlOpener opener_;
    std::shared_ptr<Clock> clock_;
    Phase phase_ = Phase::Loading;
    std::optional<BillingInfo> info_;
    std::optional<BillingInfo> previous_; // while loading: the figures before it
    std::exception_ptr error_;
};

} // namespace tw
