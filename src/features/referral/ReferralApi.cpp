/*
 * Sends the referral and activation requests on workers and brings the answers back under a
 * deadline. Each asynchronous call copies the shared Transport pointer into a background job,
 * which runs the matching blocking method: get a token, build the request, decode the reply.
 * summary lets errors through to its future, while apply and activate turn them into a failed
 * outcome or none, partly in the worker and partly in a continuation that covers a missed
 * deadline.
 */
#include "features/referral/ReferralApi.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/firebase/CurrentUser.h"
#include "core/log/Console.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "features/billing/CallDeadline.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace tw {

// typeid on the reference gives the thrown object's own type, so a ReferralUnavailable caught as
// std::exception reads "tw::ReferralUnavailable". The demangled buffer comes from malloc: it is
// copied into name before free, which also accepts the null left by a failed demangling. In that
// case the mangled name is returned.
std::string errorTypeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain != nullptr ? plain : mangled;
    std::free(plain);
    return name;
}

struct ReferralApi::Transport {
    std::shared_ptr<CurrentUser> user;
    std::shared_ptr<net::HttpClient> http;
    std::shared_ptr<net::BackendRequestBuilder> requests;

    std::optional<std::string> idToken() const;
    ReferralSummary fetchSummary() const;
    ReferralApplyResult sendApply(const std::string& code) const;
    std::optional<ActivationResult> sendActivate() const;
};

// A null clock falls back to the system clock. The Transport is const and shared, so workers can
// read it at the same time as the client.
ReferralApi::ReferralApi(std::shared_ptr<CurrentUser> user, std::shared_ptr<net::HttpClient> http,
                         std::shared_ptr<net::BackendRequestBuilder> requests, std::shared_ptr<Clock> clock,
                         QObject* parent)
    : QObject(parent), transport_(std::make_shared<const Transport>(Transport{std::move(user), std::move(http), std::move(requests)})),
      clock_(clock ? std::move(clock) : Clock::system()) {}

// None means nobody is signed in; each request method turns that into its own kind of failure
// without sending anything.
std::optional<std::string> ReferralApi::Transport::idToken() const {
    if (!user || !user->uid()) return std::nullopt;
    return user->idToken(false);
}

ReferralSummary ReferralApi::Transport::fetchSummary() const {
    const auto token = idToken();
    if (!token) throw ReferralUnavailable();
    net::BackendRequestInput input;
    input.idToken = token;
    input.timeout = kAccountCallTimeout;
    const net::HttpResponse response = http->send(requests->build(net::BackendCall::ReferralMe, std::move(input)));
    // Tested before the general status check, since callers tell a closed service from other
    // errors by the exception type.
    if (response.status == 503) throw ReferralUnavailable();
    if (response.status != 200) throw ReferralHttpError(response.status);
    return ReferralSummary::fromJson(nlohmann::json::parse(response.body));
}

// Token, network and decoding errors all end in the same failed outcome, because the whole
// exchange sits inside the try. The console gets the error's type only, never its message or the
// code.
ReferralApplyResult ReferralApi::Transport::sendApply(const std::string& code) const {
    try {
        const auto token = idToken();
        if (!token) return ReferralApplyResult::of(ReferralApplyOutcome::failed);
        net::BackendRequestInput input;
        input.idToken = token;
        input.jsonBody = nlohmann::json{{"code", code}}.dump();
        input.timeout = kAccountCallTimeout;
        const net::HttpResponse response =
            http->send(requests->build(net::BackendCall::ReferralApply, std::move(input)));
        return ReferralApplyResult::fromReply(response.status, response.body);
    } catch (const std::exception& e) {
        consoleLine("[REFERRAL] Saisie du code impossible : " + errorTypeName(e));
    } catch (...) {
        consoleLine("[REFERRAL] Saisie du code impossible : unknown");
    }
    return ReferralApplyResult::of(ReferralApplyOutcome::failed);
}

std::optional<ActivationResult> ReferralApi::Transport::sendActivate() const {
    try {
        const auto token = idToken();
        if (!token) return std::nullopt;
        net::BackendRequestInput input;
        input.idToken = token;
        input.timeout = kAccountCallTimeout;
        const net::HttpResponse response =
            http->send(requests->build(net::BackendCall::AccountActivate, std::move(input)));
        // A status other than 200 gives none without a console line; only exceptions are logged.
        if (response.status != 200) return std::nullopt;
        return ActivationResult::fromJson(nlohmann::json::parse(response.body));
    } catch (const std::exception& e) {
        consoleLine("[REFERRAL] Activation impossible : " + errorTypeName(e));
    } catch (...) {
        consoleLine("[REFERRAL] Activation impossible : unknown");
    }
    return std::nullopt;
}

ReferralSummary ReferralApi::fetchSummary() const { return transport_->fetchSummary(); }
ReferralApplyResult ReferralApi::sendApply(const std::string& code) const { return transport_->sendApply(code); }
std::optional<ActivationResult> ReferralApi::sendActivate() const { return transport_->sendActivate(); }

QFuture<ReferralSummary> ReferralApi::summary() {
    auto t = transport_;
    return withDeadline(this, runInBackground([t] { return t->fetchSummary(); }), clock_);
}

QFuture<ReferralApplyResult> ReferralApi::apply(const std::string& code) {
    // code is captured by value because the worker may start after the caller's string is gone.
    auto work = withDeadline(this, runInBackground([t = transport_, code] { return t->sendApply(code); }), clock_);
    return tw::then(this, work, [](QFuture<ReferralApplyResult> f) {
        // sendApply already turns its own errors into a result, so a future arriving here without
        // one is put down to the deadline and logged as such.
        if (detail::failureOf(f) || f.isCanceled() || f.resultCount() == 0) {
            consoleLine("[REFERRAL] Saisie du code impossible : AccountCallTimedOut");
            return ReferralApplyResult::of(ReferralApplyOutcome::failed);
        }
        return f.result();
    });
}

QFuture<std::optional<ActivationResult>> ReferralApi::activate() {
    auto work = withDeadline(this, runInBackground([t = transport_] { return t->sendActivate(); }), clock_);
    // The return type is spelled out because the branches return nullopt and an optional, which
    // deduction would not reconcile.
    return tw::then(this, work, [](QFuture<std::optional<ActivationResult>> f) -> std::optional<ActivationResult> {
        if (detail::failureOf(f) || f.isCanceled() || f.resultCount() == 0) {
            consoleLine("[REFERRAL] Activation impossible : AccountCallTimedOut");
            return std::nullopt;
        }
        return f.result();
    });
}

} // namespace tw
