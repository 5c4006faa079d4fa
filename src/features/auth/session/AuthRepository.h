#pragma once

#include "core/firebase/auth/FirebaseAuth.h"
#include "features/auth/failures/AuthFailure.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tw {
namespace net {
class HttpClient;
}

// Either the failure or the signed-in user.
using AuthResult = std::variant<AuthFailure, firebase::AuthUser>;

// The one place that talks to the authentication service and the backend's
// sign-in routes. Blocking calls: run them off the UI thread. The sign-in,
// sign-up and reset calls never throw.
class AuthRepository {
public:
    struct Dependencies {
        std::shared_ptr<firebase::FirebaseAuth> auth;
        std::shared_ptr<net::HttpClient> http;
        std::function<std::string()> backendBaseUrl;                     // read for every request
        std::function<std::optional<std::string>()> appCheckToken;       // nothing: App Check inactive
        std::function<void()> googleSignOut;                             // empty: no Google session on this build
        // Limit of the backend's sign-in and session calls: a backend that
        // never answers must not leave a sign-in running for ever.
        std::chrono::milliseconds backendTimeout{std::chrono::seconds(30)};
    };

    explicit AuthRepository(Dependencies deps);

    AuthResult signInWithEmailAndPassword(const std::string& email, const std::string& password);
    AuthResult signUpWithEmailAndPassword(const std::string& email, const std::string& password);
    // A failure text, or nothing when the e-mail was sent or the address has
    // no account (the two are not told apart).
    std::optional<QString> sendPasswordResetEmail(const std::string& email);
    // Authentication service first, then Google; failures propagate.
    void signOut();

    // Tells the backend about the new session; returns at once. The future
    // is for tests: nobody needs to wait for it, and it never fails.
    QFuture<void> relaySessionToBackend(const firebase::AuthUser& user);

    firebase::FirebaseAuth& firebaseAuth() const { return *deps_.auth; }

private:
    static void relay(const Dependencies& deps, const std::string& uid);

    Dependencies deps_;
};

} // namespace tw
