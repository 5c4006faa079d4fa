#pragma once

#include "core/config/Environment.h"
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/secrets/KeyStoreItems.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tw {
class SecretStore;
namespace net {
class HttpClient;
}
} // namespace tw

namespace tw::firebase {

// Where the REST services are and which project key to send.
struct RestAuthConfig {
    static constexpr const char* kEmulatorHostKey = "FIREBASE_AUTH_EMULATOR_HOST";
    static constexpr const char* kApiKeyKey = "FIREBASE_API_KEY";

    std::string apiKey;
    std::string identityToolkitUrl = "https://identitytoolkit.googleapis.com/v1";
    // The multi-factor routes live under the service's v2 API.
    std::string identityToolkitV2Url = "https://identitytoolkit.googleapis.com/v2";
    std::string secureTokenUrl = "https://securetoken.googleapis.com/v1";

    // "host:port" of an emulator (or the stand-in): plain http on that host,
    // the services under their own host names as path prefixes.
    static RestAuthConfig forEmulator(const std::string& hostPort, std::string apiKey);
    // FIREBASE_API_KEY (else the built-in project key) and
    // FIREBASE_AUTH_EMULATOR_HOST from the .env values, the emulator host
    // also from the process environment.
    static RestAuthConfig fromEnvironment(const Environment& env = Environment::instance());
};

// FirebaseAuth over the Identity Toolkit and Secure Token REST services.
// The session (uid, e-mail, refresh token) is kept in the key store under
// kSessionItem and restored by the next instance; ID tokens live in memory
// only and are refreshed when less than kRefreshMargin of life is left.
class RestFirebaseAuth final : public FirebaseAuth {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr const char* kSessionItem = keystore::kAuthSession;
    static constexpr std::chrono::minutes kRefreshMargin{5};
    static constexpr std::chrono::seconds kRequestTimeout{30};

    // Restores a saved session at once; an unreadable one is reported on the
    // console and ignored (nobody is signed in).
    RestFirebaseAuth(RestAuthConfig config, SecretStore& secrets, std::shared_ptr<net::HttpClient> http,
                     Clock clock = {});
    ~RestFirebaseAuth() override;

    std::optional<std::string> uid() const override;
    std::string idToken(bool forceRefresh = false) override;

    std::optional<AuthUser> currentUser() const override;
    AuthUser signInWithCustomToken(const std::string& customToken) override;
    AuthUser createUserWithEmailAndPassword(const std::string& email, const std::string& password) override;
    void sendPasswordResetEmail(const std::string& email) override;
    void sendEmailVerification(const std::optional<ActionCodeSettings>& settings = std::nullopt) override;
    AuthUser reload() override;
    void reauthenticateWithPassword(const std::string& email, const std::string& password) override;
    std::string multiFactorSession() override;
    AuthUser enrollPhoneFactor(const std::string& verificationId, const std::string& smsCode) override;
    std::string apiKey() const override { return config_.apiKey; }
    void signOut() override;
    int addAuthStateListener(AuthStateListener listener) override;
    void removeAuthStateListener(int handle) override;

    // Platform code for an Identity Toolkit error text ("EMAIL_EXISTS" ->
    // "email-already-in-use") and its description; exposed for tests.
    static FirebaseAuthException mapError(const std::string& serviceMessage);

private:
    struct Session {
        AuthUser user;
        std::string idToken;
        std::string refreshToken;
        std::chrono::system_clock::time_point expiresAt{};
    };
    struct Tokens {
        std::string idToken;
        std::string refreshToken;
        std::chrono::system_clock::time_point expiresAt{};
    };

    std::string postIdentityToolkit(const std::string& method, const std::string& jsonBody);
    std::string postToolkit(const std::string& url, const std::string& jsonBody);
    Tokens tokensFrom(const std::string& replyBody, const char* idKey, const char* refreshKey,
                      const char* expiresKey) const;
    AuthUser lookup(const std::string& idToken);
    void adopt(Session session);
    void persist(const Session& session);
    void persistIfCurrent(const std::string& uid);
    // New tokens of the signed-in user `uid` (a sign-out meanwhile wins).
    void adoptTokens(const std::string& uid, const Tokens& tokens);
    void dropSession();
    void notify(const std::optional<AuthUser>& user);
    void restore();

    RestAuthConfig config_;
    SecretStore& secrets_;
    std::shared_ptr<net::HttpClient> http_;
    Clock clock_;

    mutable std::mutex mutex_;
    std::optional<Session> session_;
    std::mutex refreshMutex_; // one refresh at a time
    // Held over every key-store write or removal of the session together with
    // the in-memory change it mirrors, so the two never disagree.
    std::mutex storeMutex_;

    std::mutex listenersMutex_;
    std::map<int, AuthStateListener> listeners_;
    int nextListener_ = 1;
};

} // namespace tw::firebase
