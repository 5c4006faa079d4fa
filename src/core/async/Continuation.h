#pragma once

// Continuations that die with their object.
//
// Qt 6.4's QFuture::then(context, ...) checks its context through a QPointer
// on the thread that finishes the work and then posts to it, so a context
// deleted on its own thread in between is used after free. Here the
// continuation is carried by a QFutureWatcher owned by the context: Qt
// removes a deleted object's pending events, so a continuation either runs
// while its context lives, on the context's thread, or never.
//
// Each function returns a future of its own that finishes with the
// continuation's result or failure, or cancelled once the context is gone,
// so nothing that waits on it hangs. A watcher does not take the source
// future's one continuation: many callers may attach to one shared future.

#include "core/async/Background.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tw {

namespace async {
// How many continuations found their context already destroyed when they
// were about to run (always 0 unless this helper is broken or bypassed);
// the lifetime tests read it, since Qt's own libraries are not instrumented.
int lateDeliveries();
} // namespace async

namespace detail {

void noteLateDelivery();

template <typename T>
struct IsQFuture : std::false_type {};
template <typename T>
struct IsQFuture<QFuture<T>> : std::true_type {};

// The argument of a one-argument callable (a lambda's operator()).
template <typename F>
struct HandlerArg : HandlerArg<decltype(&std::decay_t<F>::operator())> {};
template <typename C, typename R>
struct HandlerArg<R (C::*)() const> {
    using type = void;
};
template <typename C, typename R>
struct HandlerArg<R (C::*)()> {
    using type = void;
};
template <typename C, typename R, typename A>
struct HandlerArg<R (C::*)(A) const> {
    using type = std::decay_t<A>;
};
template <typename C, typename R, typename A>
struct HandlerArg<R (C::*)(A)> {
    using type = std::decay_t<A>;
};

// Qt's forms of a `then` callable: the whole future, its value, or nothing.
template <typename T, typename F>
constexpr bool takesFuture = std::is_invocable_v<F&, QFuture<T>>;

template <typename T, typename F, typename = void>
struct ThenResult {
    using type = std::invoke_result_t<F&>;
};
template <typename T, typename F>
struct ThenResult<T, F, std::enable_if_t<takesFuture<T, F>>> {
    using type = std::invoke_result_t<F&, QFuture<T>>;
};
template <typename T, typename F>
struct ThenResult<T, F, std::enable_if_t<!takesFuture<T, F> && !std::is_void_v<T>>> {
    using type = std::invoke_result_t<F&, T>;
};

// Unwraps QUnhandledException so the typed error reaches the caller.
std::exception_ptr unwrapped(std::exception_ptr error);

// The failure a finished future holds, if any.
template <typename T>
std::exception_ptr failureOf(const QFuture<T>& future) {
    try {
        QFuture<T>(future).waitForFinished(); // rethrows a stored failure
    } catch (...) {
        return unwrapped(std::current_exception());
    }
    return nullptr;
}

template <typename R, typename Produce>
void settle(QPromise<R>& promise, Produce&& produce) {
    try {
        if constexpr (std::is_void_v<R>) {
            produce();
        } else {
            promise.addResult(produce());
        }
    } catch (...) {
        promise.setException(unwrapped(std::current_exception()));
    }
}

// Finishes `promise` cancelled unless it has finished already.
template <typename R>
void cancelUnlessFinished(QPromise<R>& promise) {
    if (!promise.future().isFinished()) {
        promise.future().cancel();
        promise.finish();
    }
}

// One pending continuation: a child of its context, holding the watcher
// that delivers the source future; the promise of the returned future is
// cancelled if the link dies first. A delivery that hands the promise on
// (a continuation that returned a future) empties `promise`.
template <typename T, typename R>
class Link final : public QObject {
public:
    Link(QObject* context, std::shared_ptr<QPromise<R>> promise) : QObject(context), promise_(std::move(promise)) {}
    ~Link() override {
        if (promise_) cancelUnlessFinished(*promise_);
    }

    template <typename Deliver>
    void watch(QFuture<T> source, Deliver deliver) {
        QObject::connect(&watcher_, &QFutureWatcherBase::finished, this,
                         [this, context = QPointer<QObject>(parent()), deliver = std::move(deliver)]() mutable {
                             if (!context) {
                                 noteLateDelivery();
                                 return;
                             }
                             deliver(watcher_.future(), promise_, context.data());
                             if (promise_) promise_->finish();
                             // Off its context first: the continuation may hold the
                             // context's last owner, which must not delete this link
                             // as a child while the link itself is being deleted.
                             setParent(nullptr);
                             deleteLater();
                         });
        watcher_.setFuture(std::move(source));
    }

private:
    QFutureWatcher<T> watcher_;
    std::shared_ptr<QPromise<R>> promise_;
};

// Copies a finished future's outcome into `out`.
template <typename U>
void passOn(const QFuture<U>& finished, QPromise<U>& out) {
    if (auto error = failureOf(finished)) {
        out.setException(error);
    } else if (finished.isCanceled()) {
        out.future().cancel();
    } else if constexpr (!std::is_void_v<U>) {
        for (const U& value : finished.results()) out.addResult(value);
    }
}

// Settles `out` with the future `produce` returns, once that one finishes
// (still only while `context` lives); a throw settles it at once.
template <typename U, typename Produce>
void settleFlattened(std::shared_ptr<QPromise<U>>& out, QObject* context, Produce&& produce) {
    QFuture<U> inner;
    try {
        inner = produce();
    } catch (...) {
        out->setException(unwrapped(std::current_exception()));
        return;
    }
    (new Link<U, U>(context, std::move(out)))
        ->watch(std::move(inner), [](const QFuture<U>& done, std::shared_ptr<QPromise<U>>& promise, QObject*) {
            passOn(done, *promise);
        });
}

template <typename R>
struct Flattened {
    using type = R;
};
template <typename U>
struct Flattened<QFuture<U>> {
    using type = U;
};

// Settles `out` with what `produce` returns, following a returned future.
template <typename R, typename Out, typename Produce>
void settleEither(std::shared_ptr<QPromise<Out>>& out, QObject* context, Produce&& produce) {
    if constexpr (IsQFuture<R>::value) {
        settleFlattened(out, context, std::forward<Produce>(produce));
    } else {
        settle(*out, std::forward<Produce>(produce));
    }
}

// Attaches `deliver` to `source` on `context`'s thread; from another thread
// the attachment itself is queued to the context (and dropped with it).
template <typename T, typename R, typename Deliver>
QFuture<R> attach(QObject* context, QFuture<T> source, Deliver deliver) {
    Q_ASSERT(context);
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> out = promise->future();
    if (QThread::currentThread() == context->thread()) {
        (new Link<T, R>(context, promise))->watch(std::move(source), std::move(deliver));
        return out;
    }
    struct Hop {
        std::shared_ptr<QPromise<R>> promise;
        std::optional<QFuture<T>> source;
        std::optional<Deliver> deliver;
        bool taken = false;
        ~Hop() {
            if (!taken) cancelUnlessFinished(*promise); // the context died before the hop ran
        }
    };
    auto hop = std::make_shared<Hop>();
    hop->promise = promise;
    hop->source.emplace(std::move(source));
    hop->deliver.emplace(std::move(deliver));
    QMetaObject::invokeMethod(
        context,
        [hop, context] {
            hop->taken = true;
            (new Link<T, R>(context, hop->promise))->watch(std::move(*hop->source), std::move(*hop->deliver));
        },
        Qt::QueuedConnection);
    return out;
}

} // namespace detail

// Runs `fn` on `context`'s thread once `future` has finished, unless
// `context` is destroyed first. `fn` takes the QFuture itself (and then runs
// whatever the outcome), the value, or nothing for a QFuture<void>; in the
// last two forms a failure or cancellation skips `fn` and passes on. A `fn`
// that returns a QFuture<U> gives a QFuture<U> that follows it (again only
// while `context` lives).
template <typename T, typename F>
auto then(QObject* context, QFuture<T> future, F fn) {
    using R = typename detail::ThenResult<T, F>::type;
    using Out = typename detail::Flattened<R>::type;
    return detail::attach<T, Out>(
        context, std::move(future),
        [fn = std::move(fn)](const QFuture<T>& finished, std::shared_ptr<QPromise<Out>>& out, QObject* ctx) mutable {
            if constexpr (detail::takesFuture<T, F>) {
                detail::settleEither<R>(out, ctx, [&] { return fn(finished); });
            } else {
                if (auto error = detail::failureOf(finished)) {
                    out->setException(error);
                } else if (finished.isCanceled()) {
                    out->future().cancel();
                } else if constexpr (std::is_void_v<T>) {
                    detail::settleEither<R>(out, ctx, [&] { return fn(); });
                } else {
                    detail::settleEither<R>(out, ctx, [&] { return fn(finished.result()); });
                }
            }
        });
}

// Runs `handler` on `context`'s thread when `future` fails with an error of
// the handler's argument type (any error for a handler without argument);
// its return value replaces the failed result. Success, cancellation and
// other errors pass on.
template <typename T, typename F>
QFuture<T> onFailed(QObject* context, QFuture<T> future, F handler) {
    using Arg = typename detail::HandlerArg<F>::type;
    return detail::attach<T, T>(
        context, std::move(future),
        [handler = std::move(handler)](const QFuture<T>& finished, std::shared_ptr<QPromise<T>>& promise, QObject*) mutable {
            QPromise<T>& out = *promise;
            std::exception_ptr error = detail::failureOf(finished);
            if (!error) {
                if (finished.isCanceled()) {
                    out.future().cancel();
                } else if constexpr (!std::is_void_v<T>) {
                    out.addResult(finished.result());
                }
                return;
            }
            if constexpr (std::is_void_v<Arg>) {
                detail::settle(out, [&] { return handler(); });
            } else {
                try {
                    std::rethrow_exception(error);
                } catch (const Arg& e) {
                    detail::settle(out, [&] { return handler(e); });
                } catch (...) {
                    out.setException(std::current_exception());
                }
            }
        });
}

// Runs `handler` on `context`'s thread when `future` was cancelled without
// failing; its return value stands in for the missing result.
template <typename T, typename F>
QFuture<T> onCanceled(QObject* context, QFuture<T> future, F handler) {
    return detail::attach<T, T>(
        context, std::move(future),
        [handler = std::move(handler)](const QFuture<T>& finished, std::shared_ptr<QPromise<T>>& promise, QObject*) mutable {
            QPromise<T>& out = *promise;
            if (auto error = detail::failureOf(finished)) {
                out.setException(error);
            } else if (finished.isCanceled()) {
                detail::settle(out, [&] { return handler(); });
            } else if constexpr (!std::is_void_v<T>) {
                out.addResult(finished.result());
            }
        });
}

} // namespace tw
