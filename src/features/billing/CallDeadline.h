#pragma once

#include "core/async/Continuation.h"
#include "core/net/HttpClient.h"
#include "core/timing/Clock.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <chrono>
#include <memory>

namespace tw {

// How long a billing, referral or activation call may take before the user
// gets the generic failure; the request may still be running on its worker,
// but its late answer is dropped.
inline constexpr std::chrono::seconds kAccountCallTimeout{30};

class AccountCallTimedOut : public net::HttpTimeoutError {
public:
    AccountCallTimedOut() : net::HttpTimeoutError("the backend did not answer in time") {}
};

// The first of `work`'s outcome and AccountCallTimedOut after `limit` on
// `clock`. Delivered on `context`'s thread; cancelled once `context` is gone.
template <typename T>
QFuture<T> withDeadline(QObject* context, QFuture<T> work, std::shared_ptr<Clock> clock,
                        Clock::Duration limit = kAccountCallTimeout) {
    struct Race {
        QPromise<T> promise;
        bool settled = false;
        // Both ways to settle died with `context`: cancelled, so no caller hangs.
        ~Race() {
            if (settled) return;
            promise.future().cancel();
            promise.finish();
        }
    };
    auto race = std::make_shared<Race>();
    race->promise.start();
    QFuture<T> out = race->promise.future();
    const Clock::TimerId timer = clock->callAfter(limit, context, [race] {
        if (race->settled) return;
        race->settled = true;
        race->promise.setException(std::make_exception_ptr(AccountCallTimedOut()));
        race->promise.finish();
    });
    tw::then(context, std::move(work), [race, clock, timer](QFuture<T> finished) {
        if (race->settled) return;
        race->settled = true;
        clock->cancel(timer);
        if (auto error = detail::failureOf(finished)) {
            race->promise.setException(error);
        } else if (finished.isCanceled()) {
            race->promise.future().cancel();
        } else if constexpr (!std::is_void_v<T>) {
            race->promise.addResult(finished.result());
        }
        race->promise.finish();
    });
    return out;
}

} // namespace tw
