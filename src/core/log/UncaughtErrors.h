#pragma once

#include <QFuture>

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace tw {

// The platform hook of every module: an error that nobody catches in a
// background continuation or a fire-and-forget call is written to the
// diagnostic log as "CRITICAL PLATFORM ERROR: …" with the stack, and the run
// goes on. Only what truly cannot continue reaches std::terminate.
void reportUncaughtError(std::exception_ptr error);

// The text of an exception: its type and message, or its type alone.
std::string describeError(std::exception_ptr error);
// The calling thread's stack, one frame per line.
std::string currentStackTrace();

// Reports the failure of a future that nobody awaits.
template <typename T>
void logUncaught(QFuture<T> future) {
    future.then([](QFuture<T> finished) {
        try {
            finished.waitForFinished();
        } catch (...) {
            reportUncaughtError(std::current_exception());
        }
    });
}

namespace uncaught_detail {
template <typename F, typename... A>
auto guard(F fn) {
    // The parameter types stay explicit: QFuture::then inspects them.
    return [fn = std::move(fn)](A... args) mutable {
        try {
            fn(std::forward<A>(args)...);
        } catch (...) {
            reportUncaughtError(std::current_exception());
        }
    };
}
template <typename F, typename R, typename C, typename... A>
auto guardFor(F fn, R (C::*)(A...) const) {
    return guard<F, A...>(std::move(fn));
}
template <typename F, typename R, typename C, typename... A>
auto guardFor(F fn, R (C::*)(A...)) {
    return guard<F, A...>(std::move(fn));
}
} // namespace uncaught_detail

// Wraps a continuation without result (`tw::then(context, future, reportingUncaught(…))`)
// so that what it throws is reported instead of vanishing in a future that
// nobody reads.
template <typename F>
auto reportingUncaught(F fn) {
    return uncaught_detail::guardFor(std::move(fn), &F::operator());
}

} // namespace tw
