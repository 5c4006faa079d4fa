/*
 * Declares how the sign-in objects are built and which of them depend on each other. The Firebase
 * client and the credential store have no default and must come from sessionProviderOverrides();
 * repositories, the auth state and the MFA service are built on top of them. The auth state also
 * drives clean-up, since its callback resets the container's per-user state. Backend address,
 * tokens and API keys are passed as functions, so they are looked up when called and not when the
 * provider is built.
 */
#include "features/auth/AuthProviders.h"

#include "core/async/Background.h"
#include "core/config/BackendSettings.h"
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/net/AppCheckHelper.h"
#include "core/net/CurlHttpClient.h"
#include "core/secrets/SecretStore.h"
#include "core/storage/StorageProviders.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/session/AuthRepository.h"
#include "features/auth/session/LocalAuthRepository.h"
#include "features/auth/mfa/MfaService.h"
#include "core/config/FirebaseOptions.h"
#include "features/auth/session/SessionState.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <QPointer>

namespace tw {

// There is no usable default, so a read without an override throws at once instead of running with
// a client that was never set up.
const Provider<std::shared_ptr<firebase::FirebaseAuth>> firebaseAuthProvider{
    "firebaseAuthProvider", [](Ref&) -> std::shared_ptr<firebase::FirebaseAuth> {
        throw ProviderError("[SECURITY] firebaseAuthProvider must be overridden in main()");
    }};

const Provider<SecretStore*> credentialStoreProvider{"credentialStoreProvider", [](Ref&) -> SecretStore* {
                                                         throw ProviderError(
                                                             "[SECURITY] credentialStoreProvider must be overridden in main()");
                                                     }};

// Null is a valid value here and stands for no local authentication facility; an override may also
// pass null.
const Provider<platform::LocalAuthFacility*> localAuthFacilityProvider{
    "localAuthFacilityProvider", [](Ref&) -> platform::LocalAuthFacility* { return nullptr; }};

const Provider<std::shared_ptr<net::HttpClient>> authHttpClientProvider{
    "authHttpClientProvider", [](Ref&) -> std::shared_ptr<net::HttpClient> { return std::make_shared<net::CurlHttpClient>(); }};

// The HTTP client comes from its own provider, so it can be replaced without touching the rest of
// the repository's dependencies.
const Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider{
    "authRepositoryProvider", [](Ref& ref) {
        AuthRepository::Dependencies deps;
        deps.auth = ref.watch(firebaseAuthProvider);
        deps.http = ref.watch(authHttpClientProvider);
        deps.backendBaseUrl = [] { return BackendSettings::backendBaseUrl(); };
        deps.appCheckToken = [] { return net::AppCheckHelper::getTokenSafe(); };
        // Google Sign-In is inactive on this build: there is no Google session to end.
        return std::make_shared<AuthRepository>(std::move(deps));
    }};

const Provider<std::shared_ptr<LocalAuthRepository>> localAuthRepositoryProvider{
    "localAuthRepositoryProvider", [](Ref& ref) {
        // The store is dereferenced and must not be null, whereas the facility is passed on as a
        // pointer that may be.
        return std::make_shared<LocalAuthRepository>(ref.watch(localAuthFacilityProvider),
                                                     *ref.watch(credentialStoreProvider));
    }};

const Provider<std::shared_ptr<AuthStateNotifier>> authStateProvider{
    "authStateProvider", [](Ref& ref) {
        // The notifier is shared and its callback could run after the container is gone. The
        // QPointer is null by then, and the reset is skipped.
        QPointer<ProviderContainer> container(&ref.container());
        // The cache runs on its own thread, where the container may not be read.
        std::shared_ptr<SecureStorageService> service;
        // A failed read leaves `service` null and lets the notifier be built all the same; the
        // error surfaces only when `fixed` is called.
        try {
            service = container->read(secureStorageServiceProvider);
        } catch (const std::exception&) {
            // No open store (tests of other parts): cache operations report their failure.
        }
        // Holds the store by shared pointer, so it stays alive for the cache thread and the
        // container is not touched from there.
        auto fixed = [service]() -> std::shared_ptr<SecureStorageService> {
            if (!service) throw ProviderError("the encrypted store is not open");
            return service;
        };
        // Every state of the last user goes before anyone reads it for the next
        // one: the gate reads after the pending events, so it never decides
        // from the last session's values.
        return std::make_shared<AuthStateNotifier>(ref.watch(firebaseAuthProvider), fixed, [container] {
            if (container) container->resetPerUserState();
        });
    }};

const Provider<std::shared_ptr<UnlockFlag>> isAppUnlockedProvider{
    "isAppUnlockedProvider", [](Ref&) { return std::make_shared<UnlockFlag>(); }};

// Says whether the signed-in user has at least one enrolled second factor. The answer is a future
// because it takes a reload of the account.
const Provider<QFuture<bool>> mfaEnabledProvider{
    "mfaEnabledProvider", [](Ref& ref) -> QFuture<bool> {
        const auto state = ref.watch(authStateProvider);
        // The watched value is a pointer to the notifier, which stays the same when the state
        // inside changes. Hooking its signal is what discards an answer computed for an earlier
        // state.
        ref.invalidateOn(state.get(), &Notifier::stateChanged);
        // Signed out, the answer is false at once and no reload is attempted.
        if (!state->state().user) return QtFuture::makeReadyFuture(false);
        auto auth = ref.watch(firebaseAuthProvider);
        // Reloaded so that factors enrolled elsewhere are seen.
        return runInBackground([auth] { return !auth->reload().enrolledFactors.empty(); });
    }};

// Discarded at each change of user.
const PerUserState mfaEnabledIsPerUser{mfaEnabledProvider};

const Provider<std::shared_ptr<PendingPhoneNotifier>> pendingPhoneNumberProvider{
    "pendingPhoneNumberProvider", [](Ref&) { return std::make_shared<PendingPhoneNotifier>(); }};

// Receives the container itself and watches nothing here, so changes in other providers do not
// rebuild the controller through this builder.
const Provider<std::shared_ptr<AuthController>> authControllerProvider{
    "authControllerProvider", [](Ref& ref) { return std::make_shared<AuthController>(ref.container()); }};

// Unlike the auth repository, the service gets HTTP clients of its own, so overriding
// authHttpClientProvider does not affect it.
const Provider<std::shared_ptr<MfaService>> mfaServiceProvider{
    "mfaServiceProvider", [](Ref& ref) {
        MfaService::Dependencies deps;
        deps.auth = ref.watch(firebaseAuthProvider);
        deps.http = std::make_shared<net::CurlHttpClient>();
        // Creates a fresh client at each call, separate from the one kept in `http`.
        deps.oneOffClient = [] { return std::make_shared<net::CurlHttpClient>(); };
        deps.backendBaseUrl = [] { return BackendSettings::backendBaseUrl(); };
        deps.appCheckToken = [] { return net::AppCheckHelper::getTokenSafe(); };
        deps.hostedApiKey = [] { return FirebaseApp::options().apiKey; };
        deps.fallbackApiKey = [] { return BackendSettings::fallbackApiKey(); };
        return std::make_shared<MfaService>(std::move(deps));
    }};

// Gives a container the real objects for the providers that throw by default. The credential store
// is stored by address, so it must outlive every container using these overrides; the Firebase
// client is shared and kept alive by them.
std::vector<ProviderOverride> sessionProviderOverrides(std::shared_ptr<firebase::FirebaseAuth> auth,
                                                       SecretStore& credentials,
                                                       platform::LocalAuthFacility* localAuth) {
    std::vector<ProviderOverride> overrides;
    overrides.push_back(overrideWithValue(firebaseAuthProvider, auth));
    overrides.push_back(overrideWithValue(credentialStoreProvider, &credentials));
    overrides.push_back(overrideWithValue(localAuthFacilityProvider, localAuth));
    // The source asks the client for the uid at each call, so it follows sign-in and sign-out
    // without a new override.
    overrides.push_back(overrideWithValue(currentUidSourceProvider,
                                          CurrentUidSource([auth]() -> std::optional<std::string> { return auth->uid(); })));
    return overrides;
}

} // namespace tw
