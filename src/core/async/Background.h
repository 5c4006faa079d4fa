#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QUnhandledException>
#include <QtConcurrent>

#include <exception>
#include <string>
#include <type_traits>

namespace tw {

// Runs `work` on the global thread pool. Unlike a bare QtConcurrent::run,
// an exception keeps its own type: callers can catch the typed errors that
// services throw (QtConcurrent would wrap them in QUnhandledException).
template <typename F>
auto runInBackground(F work) -> QFuture<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    return QtConcurrent::run([work = std::move(work)](QPromise<T>& promise) mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                promise.addResult(work());
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

// Waits for a future while the calling thread's event loop keeps running
// (the UI stays alive), then returns its value or rethrows its failure with
// its own type.
template <typename T>
T awaitWithEvents(QFuture<T> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) {
            loop.exec();
        }
    }
    try {
        future.waitForFinished(); // rethrows the failure, if any
        if constexpr (!std::is_void_v<T>) {
            return future.result();
        }
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw;
    }
}

// Rethrows a failure caught from a future, unwrapping QUnhandledException so
// the original typed exception reaches the handler.
[[noreturn]] void rethrowUnwrapped(std::exception_ptr error);

// Waits, blocking, for a future from a worker thread (never the UI thread:
// nothing else runs meanwhile), then returns its value or rethrows its
// failure with its own type.
template <typename T>
T awaitBlocking(QFuture<T> future) {
    try {
        future.waitForFinished(); // rethrows the failure, if any
        if constexpr (!std::is_void_v<T>) return future.result();
    } catch (...) {
        rethrowUnwrapped(std::current_exception());
    }
}

// What a failure caught from a future says, unwrapped: what() of a
// std::exception, else "unknown error".
std::string failureMessage(const std::exception_ptr& error);

} // namespace tw
