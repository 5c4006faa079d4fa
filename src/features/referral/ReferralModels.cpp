/*
 * Decodes the backend's referral replies into plain structs. Two degrees of strictness are mixed
 * on purpose by helper: optBool, optNumber and count throw on a value of the wrong type, while
 * exactlyTrue reads anything but a real true as false. A decoder either returns a filled struct or
 * throws JsonTypeError or the parser's error, which the callers in ReferralApi catch or pass on.
 */
#include "features/referral/ReferralModels.h"

#include "features/file_management/data/StrictJson.h"

#include <cmath>

namespace tw {
namespace {

using strict_json::find;

// None when find yields no value; a present value of another type throws, so "true" in quotes is
// an error here, not a yes.
std::optional<bool> optBool(const nlohmann::json& map, const char* key) {
    const nlohmann::json* value = find(map, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean()) throw JsonTypeError(std::string("'") + key + "': expected a boolean");
    return value->get<bool>();
}

std::optional<double> optNumber(const nlohmann::json& map, const char* key) {
    const nlohmann::json* value = find(map, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_number()) throw JsonTypeError(std::string("'") + key + "': expected a number");
    return value->get<double>();
}

// A count: any number, truncated towards zero.
std::int64_t count(const nlohmann::json& map, const char* key) {
    const auto value = optNumber(map, key);
    if (!value) return 0;
    // The bound lies below the largest int64, about 9.22e18, so the cast that follows stays
    // defined. 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(*value) || std::fabs(*value) > 9.0e18) throw JsonTypeError(std::string("'") + key + "': out of range");
    return static_cast<std::int64_t>(std::trunc(*value));
}

// Never throws on the value: absent, null, 1 and "true" all give false.
bool exactlyTrue(const nlohmann::json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

ReferralSummary ReferralSummary::fromJson(const nlohmann::json& map) {
    strict_json::requireObject(map, "referral summary");
    ReferralSummary s;
    const auto code = map.find("code");
    if (code == map.end() || !code->is_string()) throw JsonTypeError("'code': expected text");
    s.code = code->get<std::string>();
    const auto until = map.find("canApplyUntil");
    // A missing or non-numeric value leaves canApplyUntil empty instead of failing, and canApplyAt
    // is then false for every instant.
    if (until != map.end() && until->is_number()) {
        // Milliseconds since the epoch, fraction dropped; beyond 100,000,000 days is no instant.
        const double ms = std::trunc(until->get<double>());
        constexpr double kLimitMs = 100000000.0 * 86400000.0;
        if (!std::isfinite(ms) || std::fabs(ms) > kLimitMs) throw JsonTypeError("'canApplyUntil': out of range");
        s.canApplyUntil = Instant(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
    }
    s.freeCreditsEligible = optBool(map, "freeCreditsEligible");
    s.ineligibleReason = strict_json::optText(map, "ineligibleReason");
    s.shareUrl = strict_json::optText(map, "shareUrl");
    s.rewardedReferrals = count(map, "rewardedReferrals");
    s.pendingReferrals = count(map, "pendingReferrals");
    s.appliedCode = exactlyTrue(map, "appliedCode");
    s.referralStatus = strict_json::optText(map, "referralStatus");
    s.activated = exactlyTrue(map, "activated");
    return s;
}

ReferralApplyResult ReferralApplyResult::fromReply(int status, const std::string& body) {
    // These two are settled by status alone, before parsing, so their body need not be JSON.
    if (status == 503) return of(ReferralApplyOutcome::unavailable);
    if (status == 429) return of(ReferralApplyOutcome::rateLimited);
    const auto answer = nlohmann::json::parse(body);
    strict_json::requireObject(answer, "referral apply reply");
    // Success needs both status 200 and a true ok. {"ok":true,"referral":"granted","credited":5}
    // gives applied, granted and 5; without credited the amount is 0.
    if (status == 200 && exactlyTrue(answer, "ok")) {
        ReferralApplyResult r;
        r.outcome = ReferralApplyOutcome::applied;
        const auto referral = answer.find("referral");
        r.granted = referral != answer.end() && referral->is_string() && referral->get<std::string>() == "granted";
        r.credited = optNumber(answer, "credited").value_or(0);
        return r;
    }
    // The reason is read whatever the status, so "own_code" gives ownCode with 200 or 400 alike.
    // An absent or unknown reason becomes failed.
    const auto reason = answer.find("reason");
    const std::string text = reason != answer.end() && reason->is_string() ? reason->get<std::string>() : std::string();
    if (text == "invalid_code") return of(ReferralApplyOutcome::invalidCode);
    if (text == "own_code") return of(ReferralApplyOutcome::ownCode);
    if (text == "already_applied") return of(ReferralApplyOutcome::alreadyApplied);
    if (text == "expired") return of(ReferralApplyOutcome::expired);
    if (text == "affiliate_attributed") return of(ReferralApplyOutcome::affiliateAttributed);
    return of(ReferralApplyOutcome::failed);
}

ActivationResult ActivationResult::fromJson(const nlohmann::json& map) {
    strict_json::requireObject(map, "activation reply");
    // The result is dropped: the call is there for its type check, which refuses a reply with a
    // non-boolean here.
    optBool(map, "freeCreditsEligible");
    strict_json::optText(map, "ineligibleReason");
    strict_json::optText(map, "referral");
    ActivationResult r;
    // A reply without a status counts as not done, so the activation flag stays unwritten.
    r.status = strict_json::optText(map, "status").value_or("not_ready");
    r.credited = optNumber(map, "credited").value_or(0);
    return r;
}

} // namespace tw
