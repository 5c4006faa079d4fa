#pragma once

#include "core/firebase/CurrentUser.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::firebase {

// One enrolled second factor of a user.
struct MultiFactorInfo {
    std::string enrollmentId;
    std::string phoneNumber; // masked or full, as the service reports it
    std::string displayName;
};

// The signed-in user as the authentication service reports it.
struct AuthUser {
    std::string uid;
    std::optional<std::string> email;
    bool emailVerified = false;
    // As of the last sign-in or reload.
    std::vector<MultiFactorInfo> enrolledFactors;

    bool operator==(const AuthUser& other) const {
        return uid == other.uid && email == other.email && emailVerified == other.emailVerified;
    }
};

// How the verification e-mail's link brings the user back (the service's
// action-code settings). Empty texts are left out of the request.
struct ActionCodeSettings {
    std::string url; // continue URL
    bool handleCodeInApp = false;
    std::string iOSBundleId;
    std::string androidPackageName;
    std::string androidMinimumVersion;
    bool androidInstallApp = false;
};

// The service refused an operation. `code` is the short code the platform
// clients use ("email-already-in-use", "wrong-password", ...); `message` is
// the platform's own description, possibly empty. Neither carries a secret.
class FirebaseAuthException : public std::runtime_error {
public:
    FirebaseAuthException(std::string code, std::string message)
        : std::runtime_error(message.empty() ? code : code + ": " + message), code_(std::move(code)),
          message_(std::move(message)) {}
    const std::string& code() const { return code_; }
    const std::string& platformMessage() const { return message_; }

private:
    std::string code_;
    std::string message_;
};

// Hosted authentication of the default application. Methods block (network)
// and throw FirebaseAuthException, net::HttpError or SecretStoreError; call
// them off the UI thread. Safe to use from several threads.
class FirebaseAuth : public CurrentUser {
public:
    using AuthStateListener = std::function<void(const std::optional<AuthUser>&)>;

    virtual std::optional<AuthUser> currentUser() const = 0;

    virtual AuthUser signInWithCustomToken(const std::string& customToken) = 0;
    // Creates the account and signs the new user in.
    virtual AuthUser createUserWithEmailAndPassword(const std::string& email, const std::string& password) = 0;
    virtual void sendPasswordResetEmail(const std::string& email) = 0;
    virtual void sendEmailVerification(const std::optional<ActionCodeSettings>& settings = std::nullopt) = 0;
    // Fetches the signed-in user's profile again (verification, second factors).
    virtual AuthUser reload() = 0;
    // Confirms the signed-in user's password; the user must be the same.
    virtual void reauthenticateWithPassword(const std::string& email, const std::string& password) = 0;
    // The signed-in user's multi-factor session: an opaque text that the
    // backend hands back to the service to start a phone enrolment.
    virtual std::string multiFactorSession() = 0;
    // Records a phone second factor (no display name) for the signed-in user
    // from the verification id of the code sent and the code typed; the
    // user's enrolled factors include it on return.
    virtual AuthUser enrollPhoneFactor(const std::string& verificationId, const std::string& smsCode) = 0;
    // The hosted-services API key the client sends.
    virtual std::string apiKey() const = 0;

    // Ends the session here and forgets it in the key store. A no-op when
    // nobody is signed in.
    virtual void signOut() = 0;

    // Called after every sign-in and sign-out, on the thread that caused it.
    virtual int addAuthStateListener(AuthStateListener listener) = 0;
    virtual void removeAuthStateListener(int handle) = 0;
};

} // namespace tw::firebase
