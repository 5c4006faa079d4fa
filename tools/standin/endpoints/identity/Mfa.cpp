// Backend, SMS second factor: POST /auth/request-sms ("enrollment" for a
// signed-in account without a factor, "login" for the sign-in challenge of
// /auth/login) and POST /auth/verify-sms (a custom token for the right code).
// Test control: GET /__standin/mfa/last-code?phoneNumber=<number>, the last
// code "sent" to that number. Forced 429/500/malformed replies go through
// /__standin/script like any route.
#include "endpoints/identity/MfaCodes.h"

namespace tw::standin {
namespace {

using namespace auth;

// Doesn't return, which lets the functions below use a checked optional on the next line and lets
// a handler end on a refusal without a return statement.
[[noreturn]] void refuse(int status, const std::string& message) {
    throw HttpFailure(status, nlohmann::json{{"error", message}});
}

// A missing or non-text field becomes empty text and is then left to the checks that use it.
std::string textOf(const nlohmann::json& body, const char* key) {
    if (!body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

// Accepts a plus sign followed by 7 to 15 digits: "+1234567" has 8 characters and passes,
// "+123456" has 7 and fails. The size test comes first so that the first character exists when it
// is read.
bool isPhoneNumber(const std::string& number) {
    if (number.size() < 8 || number.size() > 16 || number[0] != '+') return false;
    return std::all_of(number.begin() + 1, number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Starts the enrolment of a phone number for a signed-in user. The account itself isn't changed
// here: the returned verificationId goes back to mfaEnrollment:finalize as sessionInfo, and that
// route stores the number once the code is right.
nlohmann::json enrolment(Standin& standin, const nlohmann::json& body) {
    const auto claims = standin.tokens().verifyIdToken(textOf(body, "idToken"));
    if (!claims) refuse(401, "Jeton d'identité invalide.");
    const std::string uid = (*claims)["user_id"].get<std::string>();
    // The mfaSession is verified as an ID token too and must name the same user, so sessions of
    // two accounts can't be combined.
    const auto session = standin.tokens().verifyIdToken(textOf(body, "mfaSession"));
    if (!session || (*session)["user_id"] != uid) refuse(400, "Session multi-facteur invalide.");
    if (textOf(body, "apiKey").empty()) refuse(400, "Clé d'API manquante.");
    const std::string phone = textOf(body, "phoneNumber");
    if (!isPhoneNumber(phone)) refuse(400, "Numéro de téléphone invalide.");
    // The claims only show who signed in. The account is read again because the disabled flag, the
    // verified e-mail and the factor may have changed since the token was issued.
    const auto account = findByUid(standin, uid);
    if (!account || account->value("disabled", false)) refuse(403, "Compte introuvable ou désactivé.");
    if (!account->value("emailVerified", false)) refuse(400, "UNVERIFIED_EMAIL : l'adresse e-mail doit être vérifiée.");
    // An account holds one phone number, so this route won't start a second enrolment over it.
    if (account->contains("phoneNumber")) refuse(400, "Un second facteur est déjà enregistré.");
    return {{"verificationId", mfa::sendCode(standin, uid, phone, "enrollment")}};
}

// Sends the login code for a sign-in that already passed the password step. The user is taken from
// the pending credential, never from a uid in the request.
nlohmann::json signIn(Standin& standin, const nlohmann::json& body) {
    const auto pending = standin.tokens().verify(textOf(body, "mfaSession"), kMfaPendingIssuer);
    if (!pending) refuse(401, "Session de connexion expirée.");
    const auto account = findByUid(standin, (*pending)["uid"].get<std::string>());
    // The number may have gone missing since the credential was issued, and the lines below read
    // it without a further test.
    if (!account || !account->contains("phoneNumber")) refuse(400, "Aucun second facteur enregistré.");
    if ((*account)["mfaEnrollmentId"] != textOf(body, "mfaEnrollmentId")) refuse(400, "Facteur inconnu.");
    // The code goes to the number on file, whatever the request names.
    const std::string phone = (*account)["phoneNumber"].get<std::string>();
    // The purpose "login" must be the same text that /auth/verify-sms passes to consumeCode, just
    // as "enrollment" must match the one in the finalise route.
    return {{"verificationId", mfa::sendCode(standin, (*account)["uid"].get<std::string>(), phone, "login")}};
}

void install(Standin& standin) {
    standin.route("POST", "/auth/request-sms", [&standin](const Call& call) {
        const auto body = nlohmann::json::parse(call.request().body, nullptr, false);
        if (!body.is_object()) refuse(400, "Corps JSON attendu.");
        const std::string type = textOf(body, "type");
        // Both helpers throw when they refuse, so a value that comes back is a success and can be
        // sent as it is.
        if (type == "enrollment") return Reply::json(enrolment(standin, body));
        if (type == "login") return Reply::json(signIn(standin, body));
        refuse(400, "Type de demande inconnu.");
    });

    standin.route("POST", "/auth/verify-sms", [&standin](const Call& call) {
        const auto body = nlohmann::json::parse(call.request().body, nullptr, false);
        if (!body.is_object()) refuse(400, "Corps JSON attendu.");
        // The pending credential is required again with the code. Its uid goes into consumeCode,
        // which ties the code to the user who passed the password step.
        const auto pending = standin.tokens().verify(textOf(body, "mfaPendingCredential"), kMfaPendingIssuer);
        if (!pending) refuse(401, "Session de connexion expirée.");
        const std::string uid = (*pending)["uid"].get<std::string>();
        switch (mfa::consumeCode(standin, textOf(body, "verificationId"), uid, "login", textOf(body, "smsCode"))) {
        case mfa::Check::Ok: break;
        case mfa::Check::Expired: refuse(400, "Code expiré.");
        // An unknown verificationId and a wrong code get the same reply here, while the finalise
        // route reports them separately. An expired code keeps its own message.
        case mfa::Check::Unknown:
        case mfa::Check::WrongCode: refuse(400, "Code invalide.");
        }
        // The same kind of token /auth/login gives to accounts without a second factor, so the
        // client continues with signInWithCustomToken in both cases.
        const auto custom = standin.tokens().issue(kCustomTokenIssuer, {{"uid", uid}, {"jti", newUid()}},
                                                   std::chrono::hours(1));
        return Reply::json({{"customToken", custom.token}});
    });

    standin.control("GET", "/__standin/mfa/last-code", [&standin](const Call& call) {
        const std::string phone = call.request().get_param_value("phoneNumber");
        // The optional separates a number that never got a code, answered with 404, from one that
        // did. The const root needs each level tested before it is indexed.
        const auto code = standin.state().read([&](const nlohmann::json& root) -> std::optional<std::string> {
            if (root.contains(mfa::kStateKey) && root[mfa::kStateKey].contains("lastCodes") &&
                root[mfa::kStateKey]["lastCodes"].contains(phone)) {
                return root[mfa::kStateKey]["lastCodes"][phone].get<std::string>();
            }
            return std::nullopt;
        });
        if (!code) throw HttpFailure(404, "not_found", "no code was sent to this number");
        return Reply::json({{"code", *code}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(mfa, install);

} // namespace tw::standin
