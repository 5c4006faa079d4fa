#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QUnhandledException>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tw {

// The state of a value computed asynchronously: loading, a value or an error.
// While it is computed again, the last value and error are kept beside the
// loading flag; `isRefreshing` tells an explicit refresh (a reader keeps
// showing its last result) from a recomputation after a dependency changed
// (a reader waits). A new error keeps the last value, a new value clears the
// last error.
template <typename T>
class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) { return AsyncValue().withValue(std::move(value)); }
    static AsyncValue error(std::exception_ptr error, std::string stackTrace = {}) {
        return AsyncValue().withError(std::move(error), std::move(stackTrace));
    }

    // Loading again, with what was known kept.
    AsyncValue reloading(bool refresh) const {
        AsyncValue next = *this;
        next.loading_ = true;
        next.refreshing_ = refresh;
        return next;
    }
    AsyncValue withValue(T value) const {
        AsyncValue next;
        next.loading_ = false;
        next.value_ = std::move(value);
        return next;
    }
    AsyncValue withError(std::exception_ptr error, std::string stackTrace = {}) const {
        AsyncValue next = *this;
        next.loading_ = false;
        next.refreshing_ = false;
        next.error_ = std::move(error);
        next.stackTrace_ = std::move(stackTrace);
        return next;
    }

    bool isLoading() const { return loading_; }
    bool isRefreshing() const { return loading_ && refreshing_; }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_ != nullptr; }
    // The current value, or the last one while loading or after an error.
    const std::optional<T>& value() const { return value_; }
    std::exception_ptr error() const { return error_; }
    const std::string& stackTrace() const { return stackTrace_; }

    // What a reader that keeps its result through a refresh sees: during a
    // refresh with a value or error known, that result; otherwise this state.
    AsyncValue settled() const {
        if (!isRefreshing() || (!hasValue() && !hasError())) return *this;
        AsyncValue shown = *this;
        shown.loading_ = false;
        shown.refreshing_ = false;
        return shown;
    }

private:
    bool loading_ = true;
    bool refreshing_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
    std::string stackTrace_;
};

// The text of a failure as an `{e}` placeholder shows it: "Exception: " and the
// message for a plain failure.
std::string asyncErrorText(std::exception_ptr error);

// A notifier whose state is an AsyncValue. `follow` runs a future and
// continues on the UI thread; a later `follow` or `set…` makes an earlier,
// still running future's outcome stale.
template <typename T>
class AsyncNotifier : public StateNotifier<AsyncValue<T>> {
public:
    explicit AsyncNotifier(QObject* parent = nullptr) : StateNotifier<AsyncValue<T>>(AsyncValue<T>::loading(), parent) {}

protected:
    void setLoading(bool refresh) {
        dropWatcher();
        this->setState(this->state().reloading(refresh));
    }
    void setValue(T value) {
        dropWatcher();
        this->setState(this->state().withValue(std::move(value)));
    }
    void setError(std::exception_ptr error, std::string stackTrace = {}) {
        dropWatcher();
        this->setState(this->state().withError(std::move(error), std::move(stackTrace)));
    }

    // Loading (kept value, `refresh` as given) until `future` ends; a future
    // that has already ended sets its outcome at once, without a loading state.
    void follow(QFuture<T> future, bool refresh = false) {
        if (future.isFinished()) {
            settle(future);
            return;
        }
        setLoading(refresh);
        watcher_ = std::make_unique<QFutureWatcher<T>>();
        QFutureWatcher<T>* watcher = watcher_.get();
        QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            if (watcher_.get() != watcher) return;
            const QFuture<T> done = watcher->future();
            settle(done);
        });
        watcher->setFuture(future);
    }

private:
    void settle(QFuture<T> future) {
        dropWatcher();
        std::optional<T> value;
        try {
            future.waitForFinished(); // rethrows a stored failure
            if (future.resultCount() == 0) throw std::runtime_error("the computation was cancelled");
            value = future.result();
        } catch (...) {
            setError(unwrap(std::current_exception()));
            return;
        }
        setValue(std::move(*value));
    }
    static std::exception_ptr unwrap(std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const QUnhandledException& wrapped) {
            return wrapped.exception() ? wrapped.exception() : error;
        } catch (...) {
            return error;
        }
    }
    void dropWatcher() {
        if (!watcher_) return;
        QObject::disconnect(watcher_.get(), nullptr, this, nullptr);
        // Deleted once control returns: it may be the sender being handled.
        watcher_.release()->deleteLater();
    }
    std::unique_ptr<QFutureWatcher<T>> watcher_;
};

// A provider of a future seen as an AsyncValue, for as long as this object
// lives: each new future is followed, a refresh of the provider itself keeps
// the last result (isRefreshing), a rebuild after a dependency changed is a
// plain loading state.
template <typename T>
class FutureProviderValue : public AsyncNotifier<T> {
public:
    FutureProviderValue(ProviderContainer& container, const Provider<QFuture<T>>& provider, QObject* parent = nullptr)
        : AsyncNotifier<T>(parent) {
        const QFuture<T> first = container.watchRebuilds<QFuture<T>>(
            provider, this, [this](const QFuture<T>& next, RebuildCause cause) {
                this->follow(next, cause == RebuildCause::Refreshed);
            });
        this->follow(first);
    }
};

} // namespace tw
