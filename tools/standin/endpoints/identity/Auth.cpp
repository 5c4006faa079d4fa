// Backend sign-in: POST /auth/login answers a custom token for the
// authentication service, or the SMS second-factor challenge for accounts
// with a phone factor; POST /auth/verify checks an ID token.
// Accounts come from the Identity Toolkit routes or their test controls.
#include "endpoints/identity/AuthAccounts.h"

namespace tw::standin {
namespace {

using namespace auth;

// Both routes answer errors as a flat object with one "error" text, unlike the nested error object
// of the Identity Toolkit routes.
void install(Standin& standin) {
    standin.route("POST", "/auth/login", [&standin](const Call& call) {
        const auto body = nlohmann::json::parse(call.request().body, nullptr, false);
        // The type tests come before the get calls below, which would throw on a value that isn't
        // text.
        if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("password") ||
            !body["password"].is_string()) {
            throw HttpFailure(400, nlohmann::json{{"error", "Email et mot de passe requis."}});
        }
        const auto account = findByEmail(standin, body["email"].get<std::string>());
        // An unknown e-mail and a wrong password share one reply, so this answer doesn't tell
        // which of the two was wrong.
        if (!account || !passwordMatches(*account, body["password"].get<std::string>())) {
            throw HttpFailure(401, nlohmann::json{{"error", "Email ou mot de passe incorrect."}});
        }
        // Tested after the password, so only a caller who knows the password learns that the
        // account is disabled.
        if (account->value("disabled", false)) {
            throw HttpFailure(403, nlohmann::json{{"error", "Compte désactivé."}});
        }
        // A stored phoneNumber is what marks an account as having a second factor. No custom token
        // is issued on this path: the client takes the pending credential to /auth/request-sms and
        // then /auth/verify-sms, within its ten minutes. Code that stores a phoneNumber must store
        // mfaEnrollmentId with it, since both are read here.
        if (account->contains("phoneNumber")) {
            const auto pending = standin.tokens().issue(kMfaPendingIssuer, {{"uid", (*account)["uid"]}},
                                                        std::chrono::minutes(10));
            return Reply::json({{"mfaRequired", true},
                                {"mfaPendingCredential", pending.token},
                                {"mfaEnrollmentId", (*account)["mfaEnrollmentId"]},
                                {"phoneNumber", (*account)["phoneNumber"]}});
        }
        // signInWithCustomToken verifies this token under the same issuer constant and reads its
        // uid claim. The random jti keeps two tokens of the same second apart.
        const auto custom = standin.tokens().issue(kCustomTokenIssuer, {{"uid", (*account)["uid"]}, {"jti", newUid()}},
                                                   std::chrono::hours(1));
        return Reply::json({{"customToken", custom.token}});
    });

    standin.route("POST", "/auth/verify", [&standin](const Call& call) {
        const auto body = nlohmann::json::parse(call.request().body, nullptr, false);
        if (!body.is_object() || !body.contains("token") || !body["token"].is_string()) {
            throw HttpFailure(400, nlohmann::json{{"error", "token requis"}});
        }
        const auto claims = standin.tokens().verifyIdToken(body["token"].get<std::string>());
        if (!claims) throw HttpFailure(401, nlohmann::json{{"error", "Jeton invalide."}});
        return Reply::json({{"ok", true}, {"uid", (*claims)["user_id"]}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(auth, install);

} // namespace tw::standin
