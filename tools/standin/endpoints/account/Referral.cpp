// Referral programme and account activation: GET /referral/me,
// POST /referral/apply and POST /account/activate for the signed-in user.
// Each uid has one summary under state "referral" -> uid, made at first use
// (its own code, seven days to apply someone else's code); the codes point
// back to their owner under "referralCodes". Applying a code and the first
// activation add credits to the user's billing document ("billing" -> uid,
// see Billing.cpp), as many as "referralSettings" says.
#include "framework/Standin.h"

#include <chrono>
#include <cstdio>
#include <functional>

namespace tw::standin {
namespace {

constexpr const char* kStateKey = "referral";
constexpr const char* kCodesKey = "referralCodes";
constexpr const char* kSettingsKey = "referralSettings";
// 604,800,000 ms, added to the time at which a summary is made.
constexpr std::int64_t kApplyWindowMs = 7LL * 24 * 3600 * 1000;

// Wall-clock time in milliseconds since the Unix epoch, the unit in which canApplyUntil is stored.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Lays the stored settings over the defaults member by member, so a stored {"referralCredits": 3}
// still gives welcomeCredits 5. root is const here, and operator[] on a const object needs an
// existing key, hence the contains() test first.
nlohmann::json settings(const nlohmann::json& root) {
    nlohmann::json s = {{"welcomeCredits", 5}, {"referralCredits", 2}, {"activationReady", true}};
    if (root.contains(kSettingsKey) && root[kSettingsKey].is_object()) {
        for (const auto& [k, v] : root[kSettingsKey].items()) s[k] = v;
    }
    return s;
}

// The user's summary, made at first use.
nlohmann::json& summary(nlohmann::json& root, const std::string& uid) {
    // operator[] inserts null for an unknown uid, which fails the is_object() test below and so
    // gets the initial members. A summary that has its code is returned as it stands, with
    // whatever the controls changed.
    nlohmann::json& s = root[kStateKey][uid];
    if (!s.is_object() || !s.contains("code")) {
        char code[16];
        // The low 24 bits of the hash as six upper-case hex digits, zero-padded: 0xABCD gives
        // TW00ABCD. That is 8 characters and the terminator, well inside the 16 bytes.
        std::snprintf(code, sizeof code, "TW%06zX", std::hash<std::string>{}(uid) & 0xFFFFFF);
        s = {{"code", code},
             {"canApplyUntil", nowMs() + kApplyWindowMs},
             {"freeCreditsEligible", true},
             {"rewardedReferrals", 0},
             {"pendingReferrals", 0},
             {"appliedCode", false},
             {"activated", false}};
        // The reverse entry lets /referral/apply find the owner from a code. Inserting it leaves s
        // valid, because nlohmann::json keeps object members in a std::map, whose references
        // survive insertions.
        root[kCodesKey][code] = uid;
    }
    return s;
}

// Creates the billing document and its profile where they are missing, and leaves their other
// members alone.
void addCredits(nlohmann::json& root, const std::string& uid, double credits) {
    nlohmann::json& doc = root["billing"][uid];
    if (!doc.is_object()) doc = nlohmann::json::object();
    nlohmann::json& profile = doc["profile"];
    if (!profile.is_object()) profile = nlohmann::json::object();
    // A missing or non-numeric balance counts as 10, so a first activation at the default 5
    // credits leaves 15, and applying a code after that leaves 17.
    const double before = profile.contains("credits") && profile["credits"].is_number() ? profile["credits"].get<double>() : 10.0;
    profile["credits"] = before + credits;
}

void install(Standin& standin) {
    standin.route("GET", "/referral/me", [&standin](const Call& call) {
        const std::string uid = call.requireUser();
        const std::string host = call.header("Host");
        return Reply::json(standin.state().update([&](nlohmann::json& root) {
            // A copy, so the shareUrl added below goes into the reply but not into the state: it
            // follows the Host header of each request, unless a control has stored a shareUrl.
            nlohmann::json s = summary(root, uid);
            if (!s.contains("shareUrl")) s["shareUrl"] = "http://" + host + "/r/" + s["code"].get<std::string>();
            return s;
        }));
    });

    standin.route("POST", "/referral/apply", [&standin](const Call& call) {
        const std::string uid = call.requireUser();
        const nlohmann::json body = call.json();
        if (!body.is_object() || !body.contains("code") || !body["code"].is_string()) {
            throw HttpFailure(400, nlohmann::json{{"ok", false}, {"reason", "invalid_code"}});
        }
        const std::string code = body["code"];
        return Reply::json(standin.state().update([&](nlohmann::json& root) {
            nlohmann::json& mine = summary(root, uid);
            const auto reason = [](const char* r) { return HttpFailure(400, nlohmann::json{{"ok", false}, {"reason", r}}); };
            // The refusals run in a fixed order, and the first that fits gives the reason: a user
            // who has applied a code gets already_applied even after the window has closed.
            if (mine["appliedCode"] == true) throw reason("already_applied");
            // The deadline itself is already too late. If a control has removed canApplyUntil, the
            // answer is also "expired"; the type test must come first, since get() throws on null.
            if (!mine["canApplyUntil"].is_number() || nowMs() >= mine["canApplyUntil"].get<std::int64_t>()) {
                throw reason("expired");
            }
            // Codes are compared exactly as sent: no trimming, no case folding.
            if (!root[kCodesKey].contains(code)) throw reason("invalid_code");
            const std::string owner = root[kCodesKey][code];
            if (owner == uid) throw reason("own_code");
            mine["appliedCode"] = true;
            mine["referralStatus"] = "granted";
            // The owner gets a higher counter and no credits; the credits below go to uid, who
            // applied the code.
            nlohmann::json& theirs = summary(root, owner);
            theirs["rewardedReferrals"] = theirs["rewardedReferrals"].get<std::int64_t>() + 1;
            const double credited = settings(root)["referralCredits"].get<double>();
            // An amount of 0 grants nothing and leaves the billing document untouched, yet the
            // code still counts as applied.
            if (credited > 0) addCredits(root, uid, credited);
            return nlohmann::json{{"ok", true}, {"referral", "granted"}, {"credited", credited}};
        }));
    });

    standin.route("POST", "/account/activate", [&standin](const Call& call) {
        const std::string uid = call.requireUser();
        return Reply::json(standin.state().update([&](nlohmann::json& root) {
            nlohmann::json& mine = summary(root, uid);
            const nlohmann::json s = settings(root);
            // Tested before activationReady, so an activated account keeps this answer when the
            // setting is later turned off. It also keeps the welcome credits to a single grant.
            if (mine["activated"] == true) return nlohmann::json{{"status", "already_activated"}, {"credited", 0}};
            // Returns before "activated" is set, so the user can try again once the setting is
            // true.
            if (s["activationReady"] != true) return nlohmann::json{{"status", "not_ready"}};
            mine["activated"] = true;
            const double credited = s["welcomeCredits"].get<double>();
            if (credited > 0) addCredits(root, uid, credited);
            return nlohmann::json{{"status", "activated"}, {"credited", credited}, {"freeCreditsEligible", true}};
        }));
    });

    // Sets (null removes) members of a user's summary, e.g. "canApplyUntil",
    // "freeCreditsEligible", "ineligibleReason", "shareUrl", the counters.
    standin.control("POST", R"(/__standin/referral/([^/]+))", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object()) throw HttpFailure(400, "bad_request", "summary members are a JSON object");
        return Reply::json(standin.state().update([&](nlohmann::json& root) {
            // Makes the summary if need be, so a test can prepare a uid before that user's first
            // request.
            nlohmann::json& s = summary(root, call.param(1));
            for (const auto& [key, value] : body.items()) {
                if (key == "code") continue; // codes stay with their owner
                if (value.is_null()) {
                    s.erase(key);
                } else {
                    // Values are stored without a type check, and unknown members are kept too.
                    s[key] = value;
                }
            }
            return s;
        }));
    });
    standin.control("GET", R"(/__standin/referral/([^/]+))", [&standin](const Call& call) {
        // Uses update() rather than read(), because asking for an unknown uid creates its summary.
        // The lambda's deduced return type is a value, so the reply is built from a copy.
        return Reply::json(standin.state().update([&](nlohmann::json& root) { return summary(root, call.param(1)); }));
    });
    // {"welcomeCredits", "referralCredits", "activationReady"}: what activation and referral grant.
    standin.control("PUT", "/__standin/referral-settings", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object()) throw HttpFailure(400, "bad_request", "a JSON object");
        // Replaces the stored object as a whole: members left out of this body fall back to the
        // defaults in settings(), not to the values of an earlier PUT.
        standin.state().update([&](nlohmann::json& root) { root[kSettingsKey] = body; });
        return Reply::json({{"ok", true}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(referral, install);

} // namespace tw::standin
