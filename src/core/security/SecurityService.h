#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>

#include <memory>

namespace tw {

// Whether the device is compromised. This desktop build has no such check:
// the answer is always false, at once.
class SecurityService {
public:
    virtual ~SecurityService() = default;
    virtual QFuture<bool> checkJailbroken();
};

extern const Provider<std::shared_ptr<SecurityService>> securityServiceProvider;
// The answer of the service, computed once, on the gate's first read.
extern const Provider<QFuture<bool>> isDeviceCompromisedProvider;

} // namespace tw
