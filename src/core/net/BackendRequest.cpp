/*
 * Turns a named backend call and its input into a complete HttpRequest without sending it. One
 * table holds the method, path, header list and address rules of each call, and a switch holds its
 * limits; build joins the two with the caller's input. It checks for the ID token first, then
 * resolves the address and the limits, and only then asks for the App Check token, which may
 * block. A new call needs both a row in the table and a case in the switch.
 */
#include "core/net/BackendRequest.h"

#include "core/config/BackendSettings.h"
#include "core/net/AppCheckHelper.h"

#include <algorithm>

namespace tw::net {
namespace {

using H = BackendHeader;
constexpr H A = H::Authorization;
constexpr H C = H::ContentType;
constexpr H P = H::AppCheck;

// Rows are found by call, not by path, since "/auth/request-sms" and "/anchor-full" each appear
// twice. The list is built on first use and not changed afterwards, so references to its rows stay
// valid.
const std::vector<BackendCallSite>& table() {
    static const std::vector<BackendCallSite> sites = {
        {BackendCall::AuthLogin, "POST", "/auth/login", false, {C, P, H::AppPlatform}, false, false},
        {BackendCall::AuthVerify, "POST", "/auth/verify", false, {C, P}, false, false},
        {BackendCall::AuthRequestSmsEnrolment, "POST", "/auth/request-sms", false, {C, P, H::AppVersion}, true, true},
        {BackendCall::AuthRequestSmsSignIn, "POST", "/auth/request-sms", false, {C, P}, false, false},
        {BackendCall::AuthVerifySms, "POST", "/auth/verify-sms", false, {C, P}, false, false},
        {BackendCall::Anchor, "POST", "/anchor", false, {C, P, A}, false, false},
        {BackendCall::AnchorFull, "POST", "/anchor-full", false, {C, P, A}, false, false},
        {BackendCall::TimestampStatus, "GET", "/timestamp-status/", true, {P, A}, false, false},
        {BackendCall::VaultDownload, "GET", "/vault/download/", true, {A, P}, false, false},
        {BackendCall::WebCaptureAnchorFull, "POST", "/anchor-full", false, {C, P, A}, false, false},
        {BackendCall::BillingInfo, "GET", "/billing/info", false, {A, P, H::AppPlatform}, true, true},
        {BackendCall::BillingCheckout, "POST", "/billing/checkout", false, {C, A, P}, true, false},
        {BackendCall::BillingCancelSubscription, "POST", "/billing/cancel-subscription", false, {C, A, P}, true, false},
        {BackendCall::ReferralMe, "GET", "/referral/me", false, {C, A, P}, false, false},
        {BackendCall::ReferralApply, "POST", "/referral/apply", false, {C, A, P}, false, false},
        {BackendCall::AccountActivate, "POST", "/account/activate", false, {C, A, P}, false, false},
        {BackendCall::SupportReport, "POST", "/support/report", false, {C, A, P}, false, false},
    };
    return sites;
}

// Encodes byte by byte: "a/b" becomes "a%2Fb" and stays one segment, and the two UTF-8 bytes of
// "é" become "%C3%A9". A "%" is encoded too, so the text passed in must not be encoded already.
std::string encodeSegment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high half of the byte comes first: "/" is 0x2F and gives kHex[2] and kHex[15].
            // The loop variable is unsigned, so bytes from 0x80 up do not produce a negative
            // index.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    // "." and ".." alone would still walk the path.
    if (out == "." || out == "..") {
        // Here out holds nothing but dots, so ".." becomes "%2E%2E"; dots inside a longer name
        // such as "a.b" are left as they are.
        std::string dots;
        for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
        return dots;
    }
    return out;
}

} // namespace

const std::vector<BackendCallSite>& allBackendCallSites() { return table(); }

// The dereference relies on a complete table: for a call without a row find_if returns end(),
// which must not be dereferenced.
const BackendCallSite& backendCallSite(BackendCall call) {
    const auto& sites = table();
    const auto it = std::find_if(sites.begin(), sites.end(), [call](const auto& s) { return s.call == call; });
    return *it; // every enumerator has a row
}

CallLimits backendCallLimits(BackendCall call) {
    CallLimits l;
    l.connectTimeout = limits::kConnect;
    // There is no default label, so a compiler that checks enum switches can point out a call
    // added without limits.
    switch (call) {
    case BackendCall::Anchor:
    case BackendCall::AnchorFull:
    case BackendCall::WebCaptureAnchorFull:
        // The body may be large: a rate while it goes, then a wait for the anchoring.
        l.maxReplyBytes = limits::kAnchoringReply;
        // The whole-request timeout stays unset here, because a fixed time would cut off a large
        // upload on a slow link.
        l.minimumRate = limits::kStreamingRate;
        l.replyTimeout = limits::kAnchoringReplyWait;
        return l;
    case BackendCall::VaultDownload:
        // Size 0 stands for unknown and gives the 1024 MiB ceiling; a caller that knows the size
        // passes a tighter maxReplyBytes to build.
        return limits::archiveDownload(0);
    case BackendCall::TimestampStatus:
        l.maxReplyBytes = limits::kTimestampStatusReply;
        l.timeout = limits::kBackendJson;
        return l;
    case BackendCall::AuthLogin:
    case BackendCall::AuthVerify:
    case BackendCall::AuthRequestSmsEnrolment:
    case BackendCall::AuthRequestSmsSignIn:
    case BackendCall::AuthVerifySms:
    case BackendCall::BillingInfo:
    case BackendCall::BillingCheckout:
    case BackendCall::BillingCancelSubscription:
    case BackendCall::ReferralMe:
    case BackendCall::ReferralApply:
    case BackendCall::AccountActivate:
    case BackendCall::SupportReport:
        break;
    }
    l.maxReplyBytes = limits::kJsonReply;
    l.timeout = limits::kBackendJson;
    return l;
}

std::string backendUrl(BackendCall call, std::string_view baseUrl, std::string_view pathSuffix) {
    const BackendCallSite& site = backendCallSite(call);
    std::string url(baseUrl);
    // One slash goes, and only for rows that ask for it: "host/" with BillingInfo gives
    // "host/billing/info".
    if (site.stripsTrailingSlash && !url.empty() && url.back() == '/') url.pop_back();
    url += site.path;
    // A suffix given to a call that takes none is ignored.
    if (site.takesPathSuffix) url += encodeSegment(pathSuffix);
    return url;
}

BackendRequestBuilder::BackendRequestBuilder()
    : BackendRequestBuilder([] { return BackendSettings::backendBaseUrl(); },
                            [] { return AppCheckHelper::getTokenSafe(); }) {}

// Both sources must hold a callable: build calls them without a check, and an empty std::function
// throws std::bad_function_call.
BackendRequestBuilder::BackendRequestBuilder(BaseUrlSource baseUrl, AppCheckTokenSource appCheckToken)
    : baseUrl_(std::move(baseUrl)), appCheckToken_(std::move(appCheckToken)) {}

HttpRequest BackendRequestBuilder::build(BackendCall call, BackendRequestInput input) const {
    const BackendCallSite& site = backendCallSite(call);
    const bool needsIdToken = std::find(site.headers.begin(), site.headers.end(), A) != site.headers.end();
    // Stands before the calls to both sources, and makes the plain dereference of idToken in the
    // header loop valid.
    if (needsIdToken && (!input.idToken || input.idToken->empty())) throw MissingIdTokenError();

    HttpRequest request;
    request.method = site.method;
    request.url = backendUrl(call, baseUrl_(), input.pathSuffix);
    request.body = std::move(input.jsonBody);
    request.bodyStream = std::move(input.jsonBodyStream);
    const CallLimits limits = backendCallLimits(call);
    // An optional counts by presence, not by value, so a caller's zero still overrides the call's
    // own limit. A limit unset on both sides stays unset.
    request.timeout = input.timeout ? input.timeout : limits.timeout;
    request.connectTimeout = input.connectTimeout ? input.connectTimeout : limits.connectTimeout;
    // CallLimits has no stall limit, so this one comes from the caller alone.
    request.stallTimeout = input.stallTimeout;
    request.replyTimeout = input.replyTimeout ? input.replyTimeout : limits.replyTimeout;
    request.minimumRate = input.minimumRate ? input.minimumRate : limits.minimumRate;
    request.maxReplyBytes = input.maxReplyBytes.value_or(limits.maxReplyBytes);
    request.bodySink = std::move(input.bodySink);
    request.cancel = std::move(input.cancel);

    // An unavailable App Check never blocks a request: the backend decides.
    const std::string appCheck = appCheckToken_().value_or("");
    // Follows the order in the row: VaultDownload puts Authorization first, TimestampStatus puts
    // App Check first.
    for (const BackendHeader header : site.headers) {
        switch (header) {
        case H::Authorization:
            // Other members of input were moved out above, but idToken was not, so it can still be
            // read.
            request.headers.emplace_back("Authorization", "Bearer " + *input.idToken);
            break;
        case H::ContentType:
            request.headers.emplace_back("Content-Type", "application/json");
            break;
        case H::AppCheck:
            request.headers.emplace_back("X-Firebase-AppCheck", appCheck);
            break;
        case H::AppPlatform:
            request.headers.emplace_back("X-App-Platform", kAppPlatform);
            break;
        case H::AppVersion:
            request.headers.emplace_back("X-App-Version", kAppVersion);
            break;
        }
    }
    return request;
}

} // namespace tw::net
