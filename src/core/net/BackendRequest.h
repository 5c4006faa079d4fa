#pragma once

#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw::net {

// Every place the application calls the service's backend.
enum class BackendCall {
    AuthLogin,
    AuthVerify,
    AuthRequestSmsEnrolment,
    AuthRequestSmsSignIn,
    AuthVerifySms,
    Anchor,
    AnchorFull,
    TimestampStatus, // path takes the fileHash
    VaultDownload,   // path takes the fileHash
    WebCaptureAnchorFull,
    BillingInfo,
    BillingCheckout,
    BillingCancelSubscription,
    ReferralMe,
    ReferralApply,
    AccountActivate,
    SupportReport,
};

enum class BackendHeader { Authorization, ContentType, AppCheck, AppPlatform, AppVersion };

struct BackendCallSite {
    BackendCall call;
    const char* method;
    const char* path;        // begins with "/"
    bool takesPathSuffix;    // path + one encoded segment
    std::vector<BackendHeader> headers; // in the order they are sent
    bool stripsTrailingSlash;           // removes one "/" from the end of the base
    bool forcesIdTokenRefresh;          // for the auth layer that supplies the ID token
};

const BackendCallSite& backendCallSite(BackendCall call);
// What each call takes from the backend; the vault download's reply limit
// comes from the record (BackendRequestInput::maxReplyBytes).
CallLimits backendCallLimits(BackendCall call);
const std::vector<BackendCallSite>& allBackendCallSites();

inline constexpr const char* kAppPlatform = "macos";
inline constexpr const char* kAppVersion = "1.0.0+57";

// The full address of a call: base (one trailing "/" removed for the callers
// that do so), path, then the suffix percent-encoded as one path segment.
std::string backendUrl(BackendCall call, std::string_view baseUrl, std::string_view pathSuffix = {});

// A call that must carry the user's ID token was asked for without one;
// nothing was sent, and no App Check token was fetched.
class MissingIdTokenError : public std::logic_error {
public:
    MissingIdTokenError() : std::logic_error("backend call needs a signed-in user's ID token") {}
};

struct BackendRequestInput {
    std::string pathSuffix;          // fileHash for the calls that take one
    std::string jsonBody;            // UTF-8 JSON text; empty for none
    std::shared_ptr<HttpBodyStream> jsonBodyStream; // the same, produced while sent
    std::optional<std::string> idToken;
    // Each unset limit is the call's own (backendCallLimits).
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> stallTimeout;
    std::optional<std::chrono::milliseconds> replyTimeout;
    std::optional<HttpMinimumRate> minimumRate;
    std::optional<std::uint64_t> maxReplyBytes;
    std::shared_ptr<HttpBodySink> bodySink;
    std::shared_ptr<CancelToken> cancel;
};

// Builds backend requests with their exact headers. Base address and App
// Check token are read anew for every request.
class BackendRequestBuilder {
public:
    using BaseUrlSource = std::function<std::string()>;
    using AppCheckTokenSource = std::function<std::optional<std::string>()>;

    // Base from BackendSettings, token from AppCheckHelper::getTokenSafe.
    BackendRequestBuilder();
    BackendRequestBuilder(BaseUrlSource baseUrl, AppCheckTokenSource appCheckToken);

    // Blocks while the App Check token is fetched (at most its cap).
    HttpRequest build(BackendCall call, BackendRequestInput input) const;

private:
    BaseUrlSource baseUrl_;
    AppCheckTokenSource appCheckToken_;
};

} // namespace tw::net
