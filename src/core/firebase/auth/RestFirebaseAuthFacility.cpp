/*
 * Gives each opened client its own curl transport; the client keeps `secrets` by reference, so the
 * store must outlive it.
 */
#include "core/firebase/auth/RestFirebaseAuthFacility.h"

#include "core/firebase/auth/RestFirebaseAuth.h"
#include "core/net/CurlHttpClient.h"

namespace tw::firebase {

std::shared_ptr<FirebaseAuth> RestFirebaseAuthFacility::open(const RestAuthConfig& config, SecretStore& secrets) {
    return std::make_shared<RestFirebaseAuth>(config, secrets, std::make_shared<net::CurlHttpClient>());
}

} // namespace tw::firebase
