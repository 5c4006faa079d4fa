// The Identity Toolkit and Secure Token subset the application's
// authentication client uses, under the paths an emulator host serves
// (/identitytoolkit.googleapis.com/v1/..., /securetoken.googleapis.com/v1/token),
// and the v2 phone enrolment finalise (accounts/mfaEnrollment:finalize) with
// a code sent through the backend's /auth/request-sms "enrollment".
// Test controls: POST /__standin/auth/accounts, GET /__standin/auth/accounts/<uid>,
// GET /__standin/auth/oob-requests, PUT /__standin/auth/settings.
#include "endpoints/identity/AuthAccounts.h"
#include "endpoints/identity/MfaCodes.h"

#include <cctype>

namespace tw::standin {
namespace {

using namespace auth;

// Throws on each call, and [[noreturn]] tells the compiler so. Handlers rely on that: they
// dereference an optional right after a failing test without an else branch. The message appears
// twice in the body, once at the top and once in the errors list.
[[noreturn]] void fail(const std::string& message) {
    throw HttpFailure(400, nlohmann::json{{"error", {{"code", 400}, {"message", message}, {"errors", nlohmann::json::array({{{"message", message}, {"domain", "global"}, {"reason", "invalid"}}})}}}});
}

// Returns empty text for a body that isn't an object, a missing key or a value that isn't text.
// Callers therefore treat empty as missing and need no type tests of their own.
std::string textOf(const nlohmann::json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

// One field of an application/x-www-form-urlencoded body, decoded.
std::string formField(const std::string& body, const std::string& key) {
    std::size_t start = 0;
    while (start <= body.size()) {
        // For the last pair find returns npos, which min clamps to the body's size. In "a=1&b=2"
        // the pairs are 0 to 3 and 4 to 7; start then becomes 8, past the size of 7, and the loop
        // ends.
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string pair = body.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        // Without an equals sign eq is npos and substr returns the whole pair, so a bare key would
        // match by name; the second test rejects it. Keys are compared undecoded, and the first
        // match wins.
        if (pair.substr(0, eq) == key && eq != std::string::npos) {
            std::string out;
            for (std::size_t i = eq + 1; i < pair.size(); ++i) {
                // A percent sign is decoded only when two hex digits follow it within this pair.
                // The casts to unsigned char are needed because isxdigit is undefined for negative
                // char values.
                if (pair[i] == '+') {
                    out += ' ';
                } else if (pair[i] == '%' && i + 2 < pair.size() && std::isxdigit(static_cast<unsigned char>(pair[i + 1])) &&
                           std::isxdigit(static_cast<unsigned char>(pair[i + 2]))) {
                    // For "%2F" this parses "2F" as 47, the slash. Skipping two more characters
                    // below, plus the loop's own step, moves past the whole escape.
                    out += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    // An incomplete or malformed escape lands here too and is kept as it stands,
                    // so "%2" at the end stays "%2".
                    out += pair[i];
                }
            }
            return out;
        }
        start = end + 1;
    }
    // A missing field and an empty one look the same to the caller.
    return {};
}

// The services refuse every call that names no project through its API key.
void requireApiKey(const Call& call) {
    if (!call.apiKey().empty()) return;
    const std::string message = "Method doesn't allow unregistered callers (callers without established identity). "
                                "Please use API Key or other form of API consumer identity to call this API.";
    // Thrown directly rather than through fail, because this refusal needs status 403 and a
    // "status" field where fail sends 400 and an errors list.
    throw HttpFailure(403, nlohmann::json{{"error", {{"code", 403}, {"message", message}, {"status", "PERMISSION_DENIED"}}}});
}

// Checks the key first and then the JSON, so a call without a key is refused as such whatever its
// body holds. The result is an object, which lets handlers call contains and index it straight
// away.
nlohmann::json bodyOf(const Call& call) {
    requireApiKey(call);
    auto body = nlohmann::json::parse(call.request().body, nullptr, false);
    if (!body.is_object()) fail("INVALID_JSON");
    return body;
}

// Builds the full set of session fields in one place. The custom-token route removes some of them,
// while the finalise and refresh routes pick theirs by name, so renaming a key here breaks those
// handlers.
nlohmann::json sessionReply(Standin& standin, const nlohmann::json& account) {
    const auto id = issueIdTokenFor(standin, account);
    // The refresh token carries only the uid besides its unique claim. The token route reads the
    // account again from that uid, so changes made in the 30 days take effect at the next refresh.
    const auto refresh = standin.tokens().issue(kRefreshTokenIssuer, {{"uid", account["uid"]}, {"jti", newUid()}},
                                                std::chrono::hours(24 * 30));
    // Derived from the token's own expiry, so it follows the configured lifetime. With an expiry
    // of 1000 and a clock at 940 the reply says "60"; a token already past its expiry gives "0"
    // rather than a negative number.
    const long long ttl = std::max<long long>(0, id.expiresAt - nowSeconds());
    return {{"localId", account["uid"]},
            {"email", account.value("email", "")},
            {"idToken", id.token},
            {"refreshToken", refresh.token},
            {"expiresIn", std::to_string(ttl)}};
}

// Turns an ID token into the current stored account. The account is read from the state and not
// from the claims, so one that was removed or disabled after the token was issued is refused here.
nlohmann::json accountFromIdToken(Standin& standin, const std::string& idToken) {
    const auto claims = standin.tokens().verifyIdToken(idToken);
    if (!claims || !claims->contains("user_id")) fail("INVALID_ID_TOKEN");
    const auto account = findByUid(standin, (*claims)["user_id"].get<std::string>());
    if (!account) fail("USER_NOT_FOUND");
    if (account->value("disabled", false)) fail("USER_DISABLED");
    return *account;
}

// Builds the reply from chosen fields instead of copying the account, which keeps the password
// digest out of it. A new stored field stays hidden until it is added here.
nlohmann::json publicView(const nlohmann::json& account) {
    nlohmann::json user = {{"localId", account["uid"]}, {"emailVerified", account.value("emailVerified", false)}};
    if (account.contains("email")) user["email"] = account["email"];
    // mfaInfo exists only for accounts with a phone number, so callers that index it must have
    // made that test first.
    if (account.contains("phoneNumber")) {
        user["mfaInfo"] = nlohmann::json::array(
            {{{"mfaEnrollmentId", account["mfaEnrollmentId"]}, {"phoneInfo", account["phoneNumber"]}}});
    }
    return user;
}

void install(Standin& standin) {
    // The host prefix is optional, so the routes match with or without it. The group is
    // non-capturing and takes no parameter number.
    const std::string toolkit = R"((?:/identitytoolkit\.googleapis\.com)?/v1/accounts:)";

    standin.route("POST", toolkit + "signUp", [&standin](const Call& call) {
        const auto body = bodyOf(call);
        const std::string email = textOf(body, "email");
        const std::string password = textOf(body, "password");
        // The order of these tests decides which single error a request with several faults gets:
        // the e-mail is judged before the password.
        if (email.empty()) fail("MISSING_EMAIL");
        if (email.find('@') == std::string::npos) fail("INVALID_EMAIL");
        if (password.empty()) fail("MISSING_PASSWORD");
        // size counts bytes, so five ASCII characters are refused and six pass.
        if (password.size() < 6) fail("WEAK_PASSWORD : Password should be at least 6 characters");
        // An empty object goes in as extra instead of the body, so a client can't pick its own uid
        // or mark its e-mail as verified. The account starts unverified and without a second
        // factor.
        const auto account = createAccount(standin, email, password, nlohmann::json::object());
        if (!account) fail("EMAIL_EXISTS");
        return Reply::json(sessionReply(standin, *account));
    });

    standin.route("POST", toolkit + "signInWithCustomToken", [&standin](const Call& call) {
        const auto body = bodyOf(call);
        // Accepts the tokens issued by /auth/login and /auth/verify-sms, which use this issuer. A
        // missing token reaches verify as empty text.
        const auto claims = standin.tokens().verify(textOf(body, "token"), kCustomTokenIssuer);
        if (!claims || !claims->contains("uid")) fail("INVALID_CUSTOM_TOKEN");
        const auto account = findByUid(standin, (*claims)["uid"].get<std::string>());
        if (!account) fail("USER_NOT_FOUND");
        if (account->value("disabled", false)) fail("USER_DISABLED");
        // No second-factor test is needed here: /auth/login gives a custom token only to accounts
        // without a phone number, and /auth/verify-sms only after a correct code.
        auto reply = sessionReply(standin, *account);
        reply.erase("localId"); // this reply names no user; the client looks it up
        reply.erase("email");
        // Custom tokens are exchanged only for accounts that already exist, so the answer is false
        // each time.
        reply["isNewUser"] = false;
        return Reply::json(reply);
    });

    standin.route("POST", toolkit + "signInWithPassword", [&standin](const Call& call) {
        const auto body = bodyOf(call);
        const auto account = findByEmail(standin, textOf(body, "email"));
        // One message covers an unknown e-mail and a wrong password. The disabled flag is looked
        // at only afterwards.
        if (!account || !passwordMatches(*account, textOf(body, "password"))) fail("INVALID_LOGIN_CREDENTIALS");
        if (account->value("disabled", false)) fail("USER_DISABLED");
        // Accounts with a phone number get no session here. The pending credential has the same
        // issuer and claim as the one from /auth/login, so /auth/request-sms takes either as its
        // login mfaSession.
        if (account->contains("phoneNumber")) {
            const auto pending = standin.tokens().issue(kMfaPendingIssuer, {{"uid", (*account)["uid"]}},
                                                        std::chrono::minutes(10));
            return Reply::json({{"mfaPendingCredential", pending.token}, {"mfaInfo", publicView(*account)["mfaInfo"]}});
        }
        return Reply::json(sessionReply(standin, *account));
    });

    standin.route("POST", toolkit + "lookup", [&standin](const Call& call) {
        const auto account = accountFromIdToken(standin, textOf(bodyOf(call), "idToken"));
        return Reply::json({{"kind", "identitytoolkit#GetAccountInfoResponse"}, {"users", {publicView(account)}}});
    });

    standin.route("POST", toolkit + "sendOobCode", [&standin](const Call& call) {
        const auto body = bodyOf(call);
        // The type decides where the address comes from: the request for a password reset, the
        // signed-in account for a verification.
        const std::string type = textOf(body, "requestType");
        std::string email;
        if (type == "PASSWORD_RESET") {
            email = textOf(body, "email");
            if (email.empty()) fail("MISSING_EMAIL");
            if (email.find('@') == std::string::npos) fail("INVALID_EMAIL");
            if (!findByEmail(standin, email)) fail("EMAIL_NOT_FOUND");
        } else if (type == "VERIFY_EMAIL") {
            // The address is taken from the account behind the ID token, so an e-mail in the
            // request has no effect on this type.
            email = accountFromIdToken(standin, textOf(body, "idToken")).value("email", "");
        } else {
            fail("INVALID_REQ_TYPE");
        }
        // This handler only records the request; the oob-requests control reads the list back, in
        // the order the requests came in.
        standin.state().update([&](nlohmann::json& root) {
            auto& list = root[kStateKey]["oobRequests"];
            if (!list.is_array()) list = nlohmann::json::array();
            list.push_back({{"requestType", type}, {"email", email}});
        });
        return Reply::json({{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", email}});
    });

    standin.route("POST", R"((?:/identitytoolkit\.googleapis\.com)?/v2/accounts/mfaEnrollment:finalize)",
                  [&standin](const Call& call) {
        const auto body = bodyOf(call);
        const auto account = accountFromIdToken(standin, textOf(body, "idToken"));
        // A missing phoneVerificationInfo becomes null and so fails the object test below, like a
        // value of the wrong type.
        const auto info = body.contains("phoneVerificationInfo") ? body["phoneVerificationInfo"] : nlohmann::json();
        if (!info.is_object()) fail("MISSING_PHONE_VERIFICATION_INFO");
        const std::string code = textOf(info, "code");
        if (code.empty()) fail("MISSING_CODE");
        const std::string uid = account["uid"].get<std::string>();
        std::string phone;
        // The code is checked together with its session, the uid and the purpose "enrollment",
        // which is the purpose /auth/request-sms used when sending it. The phone number comes back
        // through the last argument, so the number that gets stored isn't read from this request.
        switch (mfa::consumeCode(standin, textOf(info, "sessionInfo"), uid, "enrollment", code, &phone)) {
        case mfa::Check::Ok: break;
        // These cases need no break, because fail doesn't return. Only Ok gets past the switch.
        case mfa::Check::Expired: fail("SESSION_EXPIRED");
        case mfa::Check::Unknown: fail("INVALID_SESSION_INFO");
        case mfa::Check::WrongCode: fail("INVALID_CODE");
        }
        // The callback returns a copy of the changed account, so the session below is built from
        // what was just stored and not from the older copy in account.
        const auto enrolled = standin.state().update([&](nlohmann::json& root) {
            auto& stored = root[kStateKey]["accounts"][uid];
            // From here on the password sign-in routes ask this account for a code. The number and
            // the enrolment id must be written together.
            stored["phoneNumber"] = phone;
            stored["mfaEnrollmentId"] = "enrollment-" + uid;
            if (body.contains("displayName") && body["displayName"].is_string()) stored["mfaDisplayName"] = body["displayName"];
            return stored;
        });
        const auto session = sessionReply(standin, enrolled);
        return Reply::json({{"idToken", session["idToken"]}, {"refreshToken", session["refreshToken"]},
                            {"expiresIn", session["expiresIn"]}});
    });

    // This route takes a form-encoded body rather than JSON, so it can't use bodyOf and has to
    // check the API key itself.
    standin.route("POST", R"((?:/securetoken\.googleapis\.com)?/v1/token)", [&standin](const Call& call) {
        requireApiKey(call);
        const auto value = [&](const char* key) { return formField(call.request().body, key); };
        if (value("grant_type") != "refresh_token") fail("INVALID_GRANT_TYPE");
        const auto claims = standin.tokens().verify(value("refresh_token"), kRefreshTokenIssuer);
        if (!claims) fail("INVALID_REFRESH_TOKEN");
        // The uid claim is the one sessionReply put into the refresh token. The existence and
        // disabled tests are repeated because either can have changed since then.
        const auto account = findByUid(standin, (*claims)["uid"].get<std::string>());
        if (!account) fail("USER_NOT_FOUND");
        if (account->value("disabled", false)) fail("USER_DISABLED");
        const auto revokedBefore = account->value("tokensValidAfter", 0LL);
        // Refuses refresh tokens issued before the account's revocation time. An account that was
        // never revoked has 0 there, so the test lets its tokens through.
        if ((*claims).value("iat", 0LL) < revokedBefore) fail("TOKEN_EXPIRED");
        const auto session = sessionReply(standin, *account);
        // The same ID token is sent under both access_token and id_token. The refresh token is a
        // newly issued one, not the one presented.
        return Reply::json({{"access_token", session["idToken"]},
                            {"id_token", session["idToken"]},
                            {"refresh_token", session["refreshToken"]},
                            {"expires_in", session["expiresIn"]},
                            {"token_type", "Bearer"},
                            {"user_id", (*account)["uid"]},
                            {"project_id", standin.tokens().projectId()}});
    });

    // Test controls.
    standin.control("POST", "/__standin/auth/accounts", [&standin](const Call& call) {
        const auto body = call.json();
        const std::string email = textOf(body, "email");
        const std::string password = textOf(body, "password");
        if (email.empty() || password.empty()) throw HttpFailure(400, "bad_request", "email and password are required");
        // The whole body is passed as extra here, so a test can set uid, emailVerified and
        // phoneNumber at creation. The signUp rules on e-mail form and password length don't apply
        // to this control.
        const auto account = createAccount(standin, email, password, body);
        if (!account) throw HttpFailure(409, "email_exists", "an account already uses this e-mail");
        return Reply::json({{"uid", (*account)["uid"]}});
    });
    standin.control("GET", R"(/__standin/auth/accounts/([^/]+))", [&standin](const Call& call) {
        auto account = findByUid(standin, call.param(1));
        if (!account) throw HttpFailure(404, "not_found", "no such account");
        // account is a copy, so the digest is dropped from the reply while the stored account
        // keeps it.
        account->erase("passwordSha256");
        return Reply::json(*account);
    });
    standin.control("POST", R"(/__standin/auth/accounts/([^/]+))", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object()) throw HttpFailure(400, "bad_request", "a JSON object is required");
        // The callback reports an unknown uid by returning false, and the 404 is thrown only after
        // update has returned.
        const bool found = standin.state().update([&](nlohmann::json& root) {
            // Indexing may leave accounts as null when none was ever created, which is why
            // is_object is tested before contains.
            auto& accounts = root[kStateKey]["accounts"];
            if (!accounts.is_object() || !accounts.contains(call.param(1))) return false;
            auto& account = accounts[call.param(1)];
            // Only the keys named in this callback can be changed; others in the body are ignored.
            // Keys that are absent leave the stored value alone.
            for (const char* key : {"disabled", "emailVerified"}) {
                if (body.contains(key)) account[key] = body[key];
            }
            if (body.contains("phoneNumber") && body["phoneNumber"].is_string()) {
                account["phoneNumber"] = body["phoneNumber"];
                account["mfaEnrollmentId"] = "enrollment-" + call.param(1);
            }
            // The extra second covers tokens issued in the current second. A revocation at 1000
            // stores 1001: a token with iat 1000 is then refused, and one issued at 1001 is
            // accepted.
            if (body.value("revokeRefreshTokens", false)) account["tokensValidAfter"] = nowSeconds() + 1;
            return true;
        });
        if (!found) throw HttpFailure(404, "not_found", "no such account");
        return Reply::json({{"ok", true}});
    });
    standin.control("GET", "/__standin/auth/oob-requests", [&standin](const Call&) {
        // Reading doesn't empty the list, so a test sees earlier requests again. Before the first
        // request the reply is an empty array.
        return Reply::json(standin.state().read([](const nlohmann::json& root) {
            if (root.contains(kStateKey) && root[kStateKey].contains("oobRequests")) return root[kStateKey]["oobRequests"];
            return nlohmann::json::array();
        }));
    });
    standin.control("PUT", "/__standin/auth/settings", [&standin](const Call& call) {
        const auto body = call.json();
        // The value must be an integer because issueIdTokenFor reads it back as an int; 1.5 or the
        // text "60" is refused here.
        if (!body.is_object() || !body.contains("idTokenTtlSeconds") || !body["idTokenTtlSeconds"].is_number_integer()) {
            throw HttpFailure(400, "bad_request", "idTokenTtlSeconds (integer) is required");
        }
        // Affects only ID tokens issued from now on. Refresh, custom and pending tokens keep the
        // lifetimes fixed in their routes.
        standin.state().update([&](nlohmann::json& root) { root[kStateKey]["idTokenTtlSeconds"] = body["idTokenTtlSeconds"]; });
        return Reply::json({{"ok", true}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(identity_toolkit, install);

} // namespace tw::standin
