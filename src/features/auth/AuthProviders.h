#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>

#include <memory>
#include <vector>

namespace tw {

class AuthController;
class AuthRepository;
class AuthStateNotifier;
class LocalAuthRepository;
class MfaService;
class PendingPhoneNotifier;
class SecretStore;
class UnlockFlag;
namespace firebase {
class FirebaseAuth;
}
namespace net {
class HttpClient;
}
namespace platform {
class LocalAuthFacility;
}

// The authentication client of the default application; installed by the
// entry point (see sessionProviderOverrides), any other read fails.
extern const Provider<std::shared_ptr<firebase::FirebaseAuth>> firebaseAuthProvider;
// The key store that keeps the saved sign-in; installed by the entry point.
extern const Provider<SecretStore*> credentialStoreProvider;
// Device-owner authentication; nothing (no check possible) unless installed.
extern const Provider<platform::LocalAuthFacility*> localAuthFacilityProvider;
// The transport of the backend sign-in routes.
extern const Provider<std::shared_ptr<net::HttpClient>> authHttpClientProvider;

extern const Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider;
extern const Provider<std::shared_ptr<LocalAuthRepository>> localAuthRepositoryProvider;
// The live signed-in user. Its listener keeps `firebase_jwt`, and a change of
// user discards the phrase state of the previous one.
extern const Provider<std::shared_ptr<AuthStateNotifier>> authStateProvider;
extern const Provider<std::shared_ptr<UnlockFlag>> isAppUnlockedProvider;
// Whether the signed-in user has a second factor; recomputed on every auth
// event and when invalidated. False without a user.
extern const Provider<QFuture<bool>> mfaEnabledProvider;
extern const Provider<std::shared_ptr<PendingPhoneNotifier>> pendingPhoneNumberProvider;
extern const Provider<std::shared_ptr<AuthController>> authControllerProvider;
// The application's one SMS second-factor service, created at first read.
extern const Provider<std::shared_ptr<MfaService>> mfaServiceProvider;

// The root overrides the entry point installs for the session: the client,
// the key store, device-owner authentication (may be null), and the phrase
// service's source of the signed-in uid.
std::vector<ProviderOverride> sessionProviderOverrides(std::shared_ptr<firebase::FirebaseAuth> auth,
                                                       SecretStore& credentials,
                                                       platform::LocalAuthFacility* localAuth);

} // namespace tw
