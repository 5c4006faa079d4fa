/*
 * Asks for activation unless the stored flag already says it happened. One shared promise runs
 * through two continuations, first the backend's answer, then the flag write, and each path
 * finishes it once.
 */
#include "features/referral/AccountActivationService.h"

#include "core/async/Continuation.h"
#include "features/referral/ReferralApi.h"

#include <QPromise>

namespace tw {

AccountActivationService::AccountActivationService(ReferralApi& api, Read read, Save save, QObject* parent)
    : QObject(parent), api_(api), read_(std::move(read)), save_(std::move(save)) {}

QFuture<std::optional<ActivationResult>> AccountActivationService::ensureActivated(const std::string& uid) {
    using Result = std::optional<ActivationResult>;
    const std::string flag = key(uid);
    // Any stored value other than exactly "true" counts as not yet activated.
    if (read_(flag) == std::optional<std::string>("true")) return QtFuture::makeReadyFuture(Result());
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    tw::then(this, api_.activate(), [this, promise, flag](QFuture<Result> answered) {
        const Result result = answered.isCanceled() || answered.resultCount() == 0 ? Result() : answered.result();
        // Nothing is written for "not_ready" or a failed call, so the next call asks again.
        if (!result || !result->isDone()) {
            promise->addResult(result);
            promise->finish();
            return;
        }
        QFuture<void> written;
        try {
            written = save_(flag, "true");
        } catch (...) {
            // A save_ that throws at once must also settle the promise, or the caller would wait
            // forever.
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        tw::then(this, written, [promise, result](QFuture<void> w) {
            if (auto error = detail::failureOf(w)) {
                promise->setException(error);
            } else {
                promise->addResult(result);
            }
            promise->finish();
        });
    });
    return promise->future();
}

} // namespace tw
