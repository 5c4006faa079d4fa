#pragma once

#include "core/platform/Facilities.h"

namespace tw::platform {

// Remote configuration. The library fetches over the hosted service's REST
// endpoint itself; the host says whether this build may use it.
class RemoteConfigFacility : public Facility {
public:
    static constexpr const char* kName = "firebase_remote_config";
};

class RestRemoteConfigFacility final : public RemoteConfigFacility {
public:
    bool isAvailable() const override { return true; }
};

} // namespace tw::platform
