/*
 * Strips the wrapper Qt puts around exceptions from futures, so that handlers see the original
 * error, and counts continuations that came too late.
 */
#include "core/async/Background.h"
#include "core/async/Continuation.h"

#include <atomic>

#include <QUnhandledException>

namespace tw {

void rethrowUnwrapped(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // A wrapper may hold no exception; the bare throw then passes on the wrapper itself.
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw;
    }
}

std::string failureMessage(const std::exception_ptr& error) {
    try {
        rethrowUnwrapped(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

namespace {
// Atomic because contexts, and so their continuations, may live on different threads.
std::atomic<int> lateDeliveryCount{0};
} // namespace

namespace async {
int lateDeliveries() { return lateDeliveryCount.load(); }
} // namespace async

namespace detail {

void noteLateDelivery() { lateDeliveryCount.fetch_add(1); }

std::exception_ptr unwrapped(std::exception_ptr error) {
    try {
        rethrowUnwrapped(error);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace detail

} // namespace tw
