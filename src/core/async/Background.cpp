#include "core/async/Background.h"

#include <QUnhandledException>

namespace tw {

void rethrowUnwrapped(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
        throw;
    }
}

} // namespace tw
