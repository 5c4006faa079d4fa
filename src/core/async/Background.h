#pragma once

#include <QFuture>
#include <QPromise>
#include <QtConcurrent>

#include <exception>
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

// Rethrows a failure caught from a future, unwrapping QUnhandledException so
// the original typed exception reaches the handler.
[[noreturn]] void rethrowUnwrapped(std::exception_ptr error);

} // namespace tw
