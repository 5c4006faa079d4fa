/*
 * Answers the device check with a fixed result and exposes service and answer as providers.
 */
#include "core/security/SecurityService.h"

#include <QPromise>

namespace tw {

QFuture<bool> SecurityService::checkJailbroken() {
    QPromise<bool> p;
    p.start();
    p.addResult(false);
    p.finish();
    // Already finished when returned; the future shares the result's state, so it outlives the
    // local promise.
    return p.future();
}

const Provider<std::shared_ptr<SecurityService>> securityServiceProvider(
    "securityServiceProvider", [](Ref&) { return std::make_shared<SecurityService>(); });

const Provider<QFuture<bool>> isDeviceCompromisedProvider(
    "isDeviceCompromisedProvider", [](Ref& ref) { return ref.watch(securityServiceProvider)->checkJailbroken(); });

} // namespace tw
