#pragma once

#include "core/platform/Facilities.h"

namespace tw::firebase {

// The "firebase_auth" facility: clients over the REST services with the
// system's HTTP transport.
class RestFirebaseAuthFacility final : public platform::FirebaseAuthFacility {
public:
    bool isAvailable() const override { return true; }
    std::shared_ptr<FirebaseAuth> open(const RestAuthConfig& config, SecretStore& secrets) override;
};

} // namespace tw::firebase
