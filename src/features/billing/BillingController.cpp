/*
 * Holds the billing figures for the screens and runs reloads, cancellation and pack purchases
 * against the billing service. Service calls run in the background under a deadline; their results
 * come back through `settle`, and `set` stores the new phase and signals it. Errors end up in the
 * state or in a return value, so callers read `errorText()` instead of catching exceptions.
 */
#include "features/billing/BillingController.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/net/HttpClient.h"
#include "features/billing/BillingService.h"
#include "features/billing/CallDeadline.h"

namespace tw {
namespace {

// Every failure as the future's failure, unwrapped from Qt's wrapper.
template <typename T, typename F>
auto settle(QFuture<T> future, QObject* context, F onDone) {
    // Gives `onDone` one shape for both outcomes: the value with a null exception, or a
    // default-built `T{}` with the exception. Callbacks must therefore test the exception before
    // trusting the value.
    return tw::then(context, future, [onDone](QFuture<T> f) mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                awaitWithEvents(f);
                return onDone(std::exception_ptr());
            } else {
                return onDone(awaitWithEvents(f), std::exception_ptr());
            }
        } catch (...) {
            if constexpr (std::is_void_v<T>) {
                return onDone(std::current_exception());
            } else {
                return onDone(T{}, std::current_exception());
            }
        }
    });
}

} // namespace

BillingController::BillingController(std::shared_ptr<BillingService> service, UrlOpener opener, QObject* parent,
                                     std::shared_ptr<Clock> clock)
    : Notifier(parent), service_(std::move(service)), opener_(std::move(opener)),
      clock_(clock ? std::move(clock) : Clock::system()) {
    // Starts loading without passing through the Loading phase.
    settle(fetch(), this, [this](BillingInfo info, std::exception_ptr error) {
        // The first load never shows an error: no figures, no message.
        set(Phase::Data, error ? std::nullopt : std::optional<BillingInfo>(std::move(info)), nullptr);
    });
}

BillingController::~BillingController() = default;

// Keeps the old figures through a reload. With 40 credits shown, Loading moves them to `previous_`
// and empties `info_`; a second Loading finds `info_` empty and leaves the 40 alone. Data or Error
// then drops them.
void BillingController::set(Phase phase, std::optional<BillingInfo> info, std::exception_ptr error) {
    if (phase == Phase::Loading) {
        if (info_) previous_ = info_; // overlapping reloads keep the last figures known
    } else {
        previous_.reset();
    }
    phase_ = phase;
    info_ = std::move(info);
    error_ = std::move(error);
    // Emitted last, so that slots reading the controller see phase, figures and error from the
    // same change.
    Q_EMIT stateChanged();
}

QString BillingController::errorText() const {
    if (!error_) return {};
    try {
        // Rethrowing is how the stored pointer gets its type back; BillingError comes first
        // because it has a translated text.
        std::rethrow_exception(error_);
    } catch (const BillingError& e) {
        return e.translated();
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

double BillingController::creditsForCostCheck() const {
    // Without figures to check, the cost check uses the default credits rather than zero.
    const auto& info = infoForChecks();
    return info ? info->profile.credits : BillingProfile::kDefaultCredits;
}

QFuture<BillingInfo> BillingController::fetch() {
    // Read here, on the UI thread: the language current when the reply is read.
    const std::string untitled = translate(BillingService::kUntitledKey).toStdString();
    // The worker holds its own reference to the service and doesn't touch the controller.
    auto service = service_;
    return withDeadline(this, runInBackground([service, untitled] { return service->getBillingInfo(untitled); }), clock_);
}

// A failed reload shows up as the Error phase; the returned future itself still completes
// normally.
QFuture<void> BillingController::refresh() {
    set(Phase::Loading, std::nullopt, nullptr);
    return settle(fetch(), this, [this](BillingInfo info, std::exception_ptr error) {
        if (error) {
            set(Phase::Error, std::nullopt, error);
        } else {
            set(Phase::Data, std::move(info), nullptr);
        }
    });
}

// A failed call sets the Error phase and gives false; a refusal gives false and leaves the state
// as it was. An accepted cancellation reloads the figures and gives true even if that reload
// fails, because the subscription is cancelled either way.
QFuture<bool> BillingController::cancelSubscription() {
    auto service = service_;
    return settle(withDeadline(this, runInBackground([service] { return service->cancelSubscription(); }), clock_), this,
                  [this](bool accepted, std::exception_ptr error) -> QFuture<bool> {
                      if (error) {
                          set(Phase::Error, std::nullopt, error);
                          return QtFuture::makeReadyFuture(false);
                      }
                      if (!accepted) return QtFuture::makeReadyFuture(false);
                      return refresh().then(QtFuture::Launch::Sync, [] { return true; });
                  });
}

// Https passes with any host, http only for a loopback address, and other schemes fail. QUrl
// lowercases the scheme, so "HTTPS" matches too. An address without a host is refused first.
bool BillingController::isOpenableCheckoutUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && net::isLoopbackUrl(url.toString().toStdString());
}

// Nothing means the checkout page went to the opener; a text is the failure code for the screen.
QFuture<std::optional<std::string>> BillingController::purchasePack(const std::string& packId,
                                                                    const std::string& promoCode) {
    using Result = std::optional<std::string>;
    auto service = service_;
    return settle(withDeadline(this, runInBackground([service, packId, promoCode] {
                      return service->createCheckoutSession(packId, promoCode);
                  }), clock_),
                  this, [this](const std::string& address, std::exception_ptr error) -> Result {
                      try {
                          // Comes before the address is used, since on failure `settle` passes an
                          // empty one.
                          if (error) std::rethrow_exception(error);
                          // Strict mode rejects a malformed address where the default mode would
                          // try to repair it.
                          const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
                          if (!url.isValid()) {
                              throw std::invalid_argument("the checkout address does not parse");
                          }
                          // A backend answer is never handed to another program unchecked.
                          if (!isOpenableCheckoutUrl(url) || !opener_.canOpen || !opener_.canOpen(url)) {
                              throw BillingError(kCannotOpenUrlKey);
                          }
                          opener_.open(url);
                          return std::nullopt;
                      } catch (const CheckoutException& refused) {
                          // A refusal by the service is reported through its code alone; the phase
                          // and figures stay as they are.
                          return refused.code();
                      } catch (...) {
                          set(Phase::Error, std::nullopt, std::current_exception());
                          // Other failures, such as the parse error above, return this general
                          // code and leave the details in the Error state.
                          return std::string(CheckoutException::kCheckoutFailed);
                      }
                  });
}

} // namespace tw
