#pragma once

#include "core/firebase/auth/FirebaseAuth.h"
#include "features/auth/failures/PlainFailure.h"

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

// The mandatory SMS second factor: the enrolment of a phone for a signed-in
// account, and the sign-in challenge of the backend. The backend sends and
// checks the codes; this class forms its requests and reads its replies.
//
// Blocking calls (network): run them off the UI thread. The two SMS requests
// report through the caller's callbacks, which run on the calling thread
// before the call returns; the caller hands the outcome to its screen, which
// checks it is still shown. No state is kept between calls.
class MfaService {
public:
    using OnCodeSent = std::function<void(const std::string& verificationId)>;
    using OnAuthError = std::function<void(const firebase::FirebaseAuthException& error)>;
    using OnFailure = std::function<void(const PlainFailure& failure)>;

    struct Dependencies {
        std::shared_ptr<firebase::FirebaseAuth> auth;
        // The service's own client, used by the enrolment SMS request only.
        std::shared_ptr<net::HttpClient> http;
        // A fresh client for each sign-in SMS request and code check.
        std::function<std::shared_ptr<net::HttpClient>()> oneOffClient;
        std::function<std::string()> backendBaseUrl;                 // read for every request
        std::function<std::optional<std::string>()> appCheckToken;   // nothing: App Check inactive
        // The hosted-services configuration's key; throws when it cannot be read.
        std::function<std::string()> hostedApiKey;
        // The deployment's fallback key for that case (a setting, never built in).
        std::function<std::string()> fallbackApiKey;
        // A backend that never answers must not leave a screen busy for ever.
        std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    };

    explicit MfaService(Dependencies deps);
    virtual ~MfaService() = default;

    // Sends the enrolment SMS; exactly one callback runs. Throws
    // PlainFailure(ui.mfa_service.utilisateur_non_connecte), with no request
    // and no callback, only when nobody is signed in.
    virtual void verifyPhoneNumberForEnrollment(const std::string& phoneNumber, const OnCodeSent& onCodeSent,
                                                const OnAuthError& onError);
    // Enrols the phone as the signed-in user's second factor; returns the user
    // with the factor. Throws PlainFailure without a user, or the service's error.
    virtual firebase::AuthUser finalizeEnrollment(const std::string& verificationId, const std::string& smsCode);
    // Sends the sign-in SMS of a challenge; exactly one callback runs; never throws.
    virtual void sendVerificationCodeForLoginREST(const std::string& pendingCredential,
                                                  const std::string& enrollmentId,
                                                  const std::optional<std::string>& phoneNumber,
                                                  const OnCodeSent& onCodeSent, const OnFailure& onError);
    // Has the backend check the code, then signs in with its custom token.
    // Throws PlainFailure, ReplyDecodeError, the transport's error or the
    // service's error of the sign-in.
    virtual firebase::AuthUser solveMfaChallengeREST(const std::string& pendingCredential,
                                                     const std::string& verificationId, const std::string& smsCode);

protected:
    // For fakes that override every call.
    MfaService() = default;

private:
    // The verification id, or the error for onError.
    std::variant<std::string, firebase::FirebaseAuthException> sendEnrolmentSms(const std::string& phoneNumber);
    std::string apiKey() const;

    Dependencies deps_;
};

} // namespace tw
