#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw {

// The signed-in account's referral state, as /referral/me gives it.
// Decoding throws JsonTypeError on a missing code or a value of another type.
struct ReferralSummary {
    using Instant = std::chrono::system_clock::time_point;

    std::string code;
    std::optional<Instant> canApplyUntil; // none: no code can be applied any more
    std::optional<bool> freeCreditsEligible;
    std::optional<std::string> ineligibleReason;
    std::optional<std::string> shareUrl;
    std::int64_t rewardedReferrals = 0;
    std::int64_t pendingReferrals = 0;
    bool appliedCode = false;
    std::optional<std::string> referralStatus;
    bool activated = false;

    static ReferralSummary fromJson(const nlohmann::json& map);
    // True while `at` lies strictly before canApplyUntil.
    bool canApplyAt(Instant at) const { return canApplyUntil && at < *canApplyUntil; }
};

enum class ReferralApplyOutcome {
    applied,
    invalidCode,
    ownCode,
    alreadyApplied,
    expired,
    affiliateAttributed,
    rateLimited,
    unavailable,
    failed,
};

struct ReferralApplyResult {
    ReferralApplyOutcome outcome = ReferralApplyOutcome::failed;
    bool granted = false;
    double credited = 0;

    static ReferralApplyResult of(ReferralApplyOutcome outcome) { return {outcome, false, 0}; }
    // The answer to POST /referral/apply; throws on a body that is not a JSON
    // object or a `credited` that is not a number (the caller makes that `failed`).
    static ReferralApplyResult fromReply(int status, const std::string& body);
};

struct ActivationResult {
    std::string status = "not_ready";
    double credited = 0;

    bool isDone() const { return status == "activated" || status == "already_activated"; }
    // The 200 answer of POST /account/activate; throws on a malformed one.
    static ActivationResult fromJson(const nlohmann::json& map);
};

// The referral service cannot be used now: nobody is signed in or the backend answered 503.
class ReferralUnavailable : public std::runtime_error {
public:
    ReferralUnavailable() : std::runtime_error("referral service unavailable") {}
};

// /referral/me answered a status other than 200 and 503.
class ReferralHttpError : public std::runtime_error {
public:
    explicit ReferralHttpError(int status) : std::runtime_error("referral/me " + std::to_string(status)) {}
};

} // namespace tw
