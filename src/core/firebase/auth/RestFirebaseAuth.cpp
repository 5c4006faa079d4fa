/*
 * Signs a user in against an HTTP authentication service and keeps one session: the profile, a
 * short-lived ID token and a refresh token. Sign-in methods post JSON, read the tokens from the
 * reply and pass a whole session to adopt, which saves it, publishes it and tells the listeners;
 * calls that renew tokens for the same user go through adoptTokens instead. idToken hands out the
 * cached token or trades the refresh token for a new one. mutex_ guards the session in memory and
 * storeMutex_ the saved copy; where both are held, storeMutex_ is taken first. Requests run
 * without mutex_, so code that updates an existing session afterwards checks the uid again.
 */
#include "core/firebase/auth/RestFirebaseAuth.h"

#include "core/config/FirebaseOptions.h"
#include "core/log/Console.h"
#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"
#include "core/secrets/SecretStore.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace tw::firebase {
namespace {

using json = nlohmann::json;

// Needed for query values and form bodies alike: "a+b/c" becomes "a%2Bb%2Fc", whereas a bare plus
// sign in a form body would be read as a space.
std::string encode(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A reply's body as a JSON object; anything else is the service misbehaving.
json objectFrom(const std::string& body) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // either, so one test covers both cases.
    json value = json::parse(body, nullptr, false);
    if (!value.is_object()) throw FirebaseAuthException("internal-error", "the service's reply is not a JSON object");
    return value;
}

// For members the caller cannot do without: absent and not-a-string are treated alike, as an
// internal error that names the key but does not show the reply.
std::string textMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw FirebaseAuthException("internal-error", std::string("the service's reply has no ") + key);
    }
    return it->get<std::string>();
}

// The lenient counterpart of textMember: a missing member, a null or another type all come back as
// nullopt.
std::optional<std::string> optionalText(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

AuthUser userFromLookup(const json& user) {
    AuthUser out;
    out.uid = textMember(user, "localId");
    out.email = optionalText(user, "email");
    out.emailVerified = user.value("emailVerified", false);
    // A user without second factors may have no such member; the list then stays empty. Entries
    // that are not objects are skipped, and absent texts inside an entry become empty strings
    // rather than failing the whole lookup.
    if (const auto it = user.find("mfaInfo"); it != user.end() && it->is_array()) {
        for (const auto& f : *it) {
            if (!f.is_object()) continue;
            MultiFactorInfo info;
            info.enrollmentId = optionalText(f, "mfaEnrollmentId").value_or("");
            info.phoneNumber = optionalText(f, "phoneInfo").value_or("");
            info.displayName = optionalText(f, "displayName").value_or("");
            out.enrolledFactors.push_back(std::move(info));
        }
    }
    return out;
}

// Turns a reply other than 200 into the platform's error.
[[noreturn]] void throwServiceError(const net::HttpResponse& response) {
    // Error bodies need not be JSON, for instance from a proxy. Parsing without exceptions lets
    // such a body fall through both shapes below to the plain HTTP status at the end.
    const json body = json::parse(response.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_object()) {
        const auto message = optionalText(body["error"], "message");
        if (message) throw RestFirebaseAuth::mapError(*message);
    }
    if (body.is_object() && body.contains("error") && body["error"].is_string()) {
        // The Secure Token service answers {"error": "invalid_grant", ...} for some faults.
        throw RestFirebaseAuth::mapError(body["error"].get<std::string>());
    }
    throw FirebaseAuthException("internal-error", "HTTP status " + std::to_string(response.status));
}

} // namespace

RestAuthConfig RestAuthConfig::forEmulator(const std::string& hostPort, std::string apiKey) {
    RestAuthConfig config;
    config.apiKey = std::move(apiKey);
    // The trailing slash goes first so that the paths added below do not start with a double one.
    // The real service's host names become the leading path segment on the emulator.
    const std::string origin = "http://" + withoutTrailingSlash(hostPort);
    config.identityToolkitUrl = origin + "/identitytoolkit.googleapis.com/v1";
    config.identityToolkitV2Url = origin + "/identitytoolkit.googleapis.com/v2";
    config.secureTokenUrl = origin + "/securetoken.googleapis.com/v1";
    return config;
}

RestAuthConfig RestAuthConfig::fromEnvironment(const Environment& env) {
    std::optional<std::string> emulator;
    // The project's built-in key unless the deployment sets its own, as for the other hosted services.
    std::string apiKey = FirebaseOptions::builtIn().apiKey;
    // An uninitialised environment is not queried at all; the built-in key then stands, and the
    // emulator can still come from the process variable below. An empty key in the environment
    // counts as not set.
    if (env.isInitialized()) {
        emulator = env.get(kEmulatorHostKey);
        if (const auto key = env.get(kApiKeyKey); key && !key->empty()) apiKey = *key;
    }
    // The process variable is a fallback: it is consulted when the environment object gave no
    // emulator host or an empty one, and does not override a host set there.
    if (!emulator || emulator->empty()) {
        if (const char* fromProcess = std::getenv(kEmulatorHostKey); fromProcess != nullptr && *fromProcess) {
            emulator = fromProcess;
        }
    }
    if (emulator && !emulator->empty()) return forEmulator(*emulator, apiKey);
    RestAuthConfig config;
    config.apiKey = apiKey;
    return config;
}

// Splits the service's text into a name and an optional detail, then looks the name up by exact,
// case-sensitive match. A detail from the service replaces the table's message: the weak-password
// example below gives code "weak-password" with the service's own sentence, while a bare
// "WEAK_PASSWORD" gets the table's. A name not in the table gives code "unknown" with that name as
// the message.
FirebaseAuthException RestFirebaseAuth::mapError(const std::string& serviceMessage) {
    // "WEAK_PASSWORD : Password should be at least 6 characters"
    std::string name = serviceMessage;
    std::string detail;
    if (const auto sep = serviceMessage.find(" : "); sep != std::string::npos) {
        name = serviceMessage.substr(0, sep);
        // Skips the three characters of the separator, so the detail starts at its first letter.
        detail = serviceMessage.substr(sep + 3);
    }
    struct Known {
        const char* name;
        const char* code;
        const char* message;
    };
    // Several service names may share one code. The codes "user-token-expired",
    // "invalid-user-token", "user-disabled" and "user-not-found" also decide in idToken whether
    // the session ends, so remapping a row to or from one of them changes who gets signed out.
    static const Known kKnown[] = {
        {"EMAIL_EXISTS", "email-already-in-use", "The email address is already in use by another account."},
        {"EMAIL_NOT_FOUND", "user-not-found", "There is no user record corresponding to this identifier."},
        {"USER_NOT_FOUND", "user-not-found", "There is no user record corresponding to this identifier."},
        {"INVALID_PASSWORD", "wrong-password", "The password is invalid or the user does not have a password."},
        {"INVALID_LOGIN_CREDENTIALS", "invalid-credential", "The supplied auth credential is incorrect."},
        {"INVALID_EMAIL", "invalid-email", "The email address is badly formatted."},
        {"MISSING_EMAIL", "invalid-email", "An email address must be provided."},
        {"MISSING_PASSWORD", "missing-password", "A non-empty password must be provided."},
        {"WEAK_PASSWORD", "weak-password", "The password must be 6 characters long or more."},
        {"USER_DISABLED", "user-disabled", "The user account has been disabled by an administrator."},
        {"TOKEN_EXPIRED", "user-token-expired", "The user's credential is no longer valid. The user must sign in again."},
        {"INVALID_REFRESH_TOKEN", "invalid-user-token", "The user's credential is no longer valid. The user must sign in again."},
        {"invalid_grant", "invalid-user-token", "The user's credential is no longer valid. The user must sign in again."},
        {"INVALID_ID_TOKEN", "invalid-user-token", "The user's credential is no longer valid. The user must sign in again."},
        {"INVALID_CUSTOM_TOKEN", "invalid-custom-token", "The custom token format is incorrect."},
        {"CREDENTIAL_MISMATCH", "custom-token-mismatch", "The custom token corresponds to a different audience."},
        {"OPERATION_NOT_ALLOWED", "operation-not-allowed", "This operation is not allowed."},
        {"TOO_MANY_ATTEMPTS_TRY_LATER", "too-many-requests", "We have blocked all requests from this device due to unusual activity. Try again later."},
        {"INVALID_CODE", "invalid-verification-code", "The SMS verification code used to create the phone auth credential is invalid."},
        {"MISSING_CODE", "missing-verification-code", "The phone auth credential was created with an empty SMS verification code."},
        {"INVALID_SESSION_INFO", "invalid-verification-id", "The verification ID used to create the phone auth credential is invalid."},
        {"SESSION_EXPIRED", "session-expired", "The SMS code has expired. Please re-send the verification code to try again."},
        {"UNSUPPORTED_FIRST_FACTOR", "unsupported-first-factor", "Enrolling a second factor or signing in with a multi-factor account requires sign-in with a supported first factor."},
        {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", "requires-recent-login", "This operation is sensitive and requires recent authentication. Log in again before retrying this request."},
        {"INVALID_API_KEY", "invalid-api-key", "Your API key is invalid, please check you have copied it correctly."},
    };
    for (const auto& k : kKnown) {
        if (name == k.name) return FirebaseAuthException(k.code, detail.empty() ? k.message : detail);
    }
    return FirebaseAuthException("unknown", name);
}

RestFirebaseAuth::RestFirebaseAuth(RestAuthConfig config, SecretStore& secrets, std::shared_ptr<net::HttpClient> http,
                                   Clock clock)
    : config_(std::move(config)), secrets_(secrets), http_(std::move(http)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    // Must stay after the members are initialised, since it reads the key store and fills
    // session_. It makes no network call.
    restore();
}

RestFirebaseAuth::~RestFirebaseAuth() = default;

void RestFirebaseAuth::restore() {
    std::optional<std::string> saved;
    try {
        saved = secrets_.read(kSessionItem);
    } catch (const std::exception& e) {
        consoleLine(std::string("[AUTH] Saved session unreadable, starting signed out: ") + e.what());
        // An unreadable key store must not keep the object from being built, so the fault is
        // logged and the user signs in again.
        return;
    }
    if (!saved) return;
    const json value = json::parse(*saved, nullptr, false);
    // uid and refreshToken are the two members a session cannot work without: one identifies the
    // user, the other obtains ID tokens. A missing e-mail is accepted.
    if (!value.is_object() || !value.contains("uid") || !value["uid"].is_string() ||
        !value.contains("refreshToken") || !value["refreshToken"].is_string()) {
        consoleLine("[AUTH] Saved session malformed, starting signed out.");
        return;
    }
    Session session;
    session.user.uid = value["uid"].get<std::string>();
    session.user.email = optionalText(value, "email");
    session.user.emailVerified = value.value("emailVerified", false);
    session.refreshToken = value["refreshToken"].get<std::string>();
    // No ID token yet: the first idToken() call refreshes.
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

std::optional<std::string> RestFirebaseAuth::uid() const {
    std::lock_guard lock(mutex_);
    if (!session_) return std::nullopt;
    return session_->user.uid;
}

std::optional<AuthUser> RestFirebaseAuth::currentUser() const {
    std::lock_guard lock(mutex_);
    if (!session_) return std::nullopt;
    return session_->user;
}

std::string RestFirebaseAuth::postIdentityToolkit(const std::string& method, const std::string& jsonBody) {
    return postToolkit(withoutTrailingSlash(config_.identityToolkitUrl) + "/accounts:" + method, jsonBody);
}

// Common path of the JSON calls: adds the API key, limits time and reply size, and returns the
// body for status 200 alone. Other statuses leave as exceptions, so callers parse only successful
// replies.
std::string RestFirebaseAuth::postToolkit(const std::string& url, const std::string& jsonBody) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = url + "?key=" + encode(config_.apiKey);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = jsonBody;
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
    request.maxReplyBytes = net::limits::kJsonReply;
    const net::HttpResponse response = http_->send(request);
    if (response.status != 200) throwServiceError(response);
    return response.body;
}

// The key names are parameters because the two services spell them differently: "idToken" and
// "expiresIn" from the account calls, "id_token" and "expires_in" from the token endpoint.
RestFirebaseAuth::Tokens RestFirebaseAuth::tokensFrom(const std::string& replyBody, const char* idKey,
                                                      const char* refreshKey, const char* expiresKey) const {
    const json reply = objectFrom(replyBody);
    Tokens tokens;
    tokens.idToken = textMember(reply, idKey);
    tokens.refreshToken = textMember(reply, refreshKey);
    // The lifetime used when the reply gives none. It may arrive as a string or an integer: "1800"
    // read at 12:00 sets expiresAt to 12:30. Text that does not begin with a number is an error,
    // not a reason to fall back to this default.
    long long seconds = 3600;
    if (const auto it = reply.find(expiresKey); it != reply.end()) {
        if (it->is_string()) {
            try {
                seconds = std::stoll(it->get<std::string>());
            } catch (const std::exception&) {
                throw FirebaseAuthException("internal-error", "the service's token lifetime is not a number");
            }
        } else if (it->is_number_integer()) {
            seconds = it->get<long long>();
        }
    }
    // Turned into a point in time through clock_, the same clock that idToken compares against;
    // mixing clocks would break the expiry check.
    tokens.expiresAt = clock_() + std::chrono::seconds(seconds);
    return tokens;
}

AuthUser RestFirebaseAuth::lookup(const std::string& idToken) {
    const json reply = objectFrom(postIdentityToolkit("lookup", json{{"idToken", idToken}}.dump()));
    const auto it = reply.find("users");
    // An empty list is treated like a missing one, which also makes the access to element 0 below
    // valid.
    if (it == reply.end() || !it->is_array() || it->empty() || !(*it)[0].is_object()) {
        throw FirebaseAuthException("user-not-found", "There is no user record corresponding to this identifier.");
    }
    return userFromLookup((*it)[0]);
}

// Call with storeMutex_ held. The ID token, its expiry and the second factors are left out: after
// a restart the first two come from a refresh and the factors from reload. A new member here needs
// its counterpart in restore.
void RestFirebaseAuth::persist(const Session& session) {
    json value = {{"uid", session.user.uid}, {"refreshToken", session.refreshToken},
                  {"emailVerified", session.user.emailVerified}};
    if (session.user.email) value["email"] = *session.user.email;
    secrets_.write(kSessionItem, value.dump());
}

void RestFirebaseAuth::adopt(Session session) {
    // Copied before the session is moved from, for the notification below.
    const AuthUser user = session.user;
    {
        std::lock_guard saving(storeMutex_);
        // Saved first: a session the key store refused would silently vanish at the next start.
        persist(session);
        std::lock_guard lock(mutex_);
        session_ = std::move(session);
    }
    // Sent after both locks are released, so a listener can call uid() or currentUser(), which
    // take mutex_, without blocking on this thread.
    notify(user);
}

// Swaps the tokens of the session that is already there and leaves the profile alone. As the user
// does not change, listeners are not called.
void RestFirebaseAuth::adoptTokens(const std::string& uid, const Tokens& tokens) {
    {
        std::lock_guard lock(mutex_);
        // The request took time, and the user may have signed out or changed meanwhile. Without
        // this test one user's tokens would end up in another's session.
        if (!session_ || session_->user.uid != uid) throw NotSignedInError("the user signed out meanwhile");
        session_->idToken = tokens.idToken;
        session_->refreshToken = tokens.refreshToken;
        session_->expiresAt = tokens.expiresAt;
    }
    persistIfCurrent(uid);
}

void RestFirebaseAuth::persistIfCurrent(const std::string& uid) {
    // Under storeMutex_ a sign-out cannot slip between the check and the
    // write and be undone by it.
    std::lock_guard saving(storeMutex_);
    std::optional<Session> current;
    {
        std::lock_guard lock(mutex_);
        if (!session_ || session_->user.uid != uid) return;
        // A copy, so that the key store can be written without holding mutex_ and readers of the
        // session are not kept waiting. It is taken here rather than passed in, so the latest
        // tokens get saved, even if another thread renewed them after the caller's own change.
        current = *session_;
    }
    persist(*current);
}

// Clears memory first and the key store second, under one hold of storeMutex_, so no save can come
// between the two. A key store failure is kept until the end: the user is signed out in memory
// either way, and listeners hear of it before the caller gets the exception.
void RestFirebaseAuth::dropSession() {
    bool hadUser = false;
    std::exception_ptr removeError;
    {
        std::lock_guard saving(storeMutex_);
        {
            std::lock_guard lock(mutex_);
            hadUser = session_.has_value();
            session_.reset();
        }
        try {
            // Runs even when nobody was signed in, which also clears a saved entry that restore
            // could not use.
            secrets_.remove(kSessionItem);
        } catch (...) {
            removeError = std::current_exception();
        }
    }
    // Without a user beforehand nothing changed, so a repeated sign-out causes no second
    // notification.
    if (hadUser) notify(std::nullopt);
    if (removeError) std::rethrow_exception(removeError);
}

void RestFirebaseAuth::notify(const std::optional<AuthUser>& user) {
    std::vector<AuthStateListener> listeners;
    {
        std::lock_guard lock(listenersMutex_);
        // Called from a copy so that a listener can add or remove listeners without waiting on
        // listenersMutex_. A listener removed during the round may therefore still get this one
        // call.
        for (const auto& [id, l] : listeners_) listeners.push_back(l);
    }
    for (const auto& l : listeners) l(user);
}

AuthUser RestFirebaseAuth::signInWithCustomToken(const std::string& customToken) {
    const std::string reply =
        postIdentityToolkit("signInWithCustomToken", json{{"token", customToken}, {"returnSecureToken", true}}.dump());
    const Tokens tokens = tokensFrom(reply, "idToken", "refreshToken", "expiresIn");
    Session session;
    // The profile is fetched with the new token before anything is adopted; if the lookup fails,
    // the previous session stays as it was.
    session.user = lookup(tokens.idToken);
    session.idToken = tokens.idToken;
    session.refreshToken = tokens.refreshToken;
    session.expiresAt = tokens.expiresAt;
    adopt(session);
    return session.user;
}

AuthUser RestFirebaseAuth::createUserWithEmailAndPassword(const std::string& email, const std::string& password) {
    const std::string reply = postIdentityToolkit(
        "signUp", json{{"email", email}, {"password", password}, {"returnSecureToken", true}}.dump());
    const json body = objectFrom(reply);
    const Tokens tokens = tokensFrom(reply, "idToken", "refreshToken", "expiresIn");
    Session session;
    // A new account needs no lookup: uid and e-mail come from the sign-up reply, and emailVerified
    // and the factor list keep their defaults, false and empty.
    session.user.uid = textMember(body, "localId");
    session.user.email = optionalText(body, "email");
    session.idToken = tokens.idToken;
    session.refreshToken = tokens.refreshToken;
    session.expiresAt = tokens.expiresAt;
    adopt(session);
    return session.user;
}

void RestFirebaseAuth::sendPasswordResetEmail(const std::string& email) {
    postIdentityToolkit("sendOobCode", json{{"requestType", "PASSWORD_RESET"}, {"email", email}}.dump());
}

void RestFirebaseAuth::sendEmailVerification(const std::optional<ActionCodeSettings>& settings) {
    // Obtained first, so that a call with nobody signed in throws NotSignedInError before a
    // request is built.
    const std::string token = idToken(false);
    nlohmann::ordered_json body = {{"requestType", "VERIFY_EMAIL"}, {"idToken", token}};
    if (settings) {
        if (!settings->url.empty()) body["continueUrl"] = settings->url;
        body["canHandleCodeInApp"] = settings->handleCodeInApp;
        if (!settings->iOSBundleId.empty()) body["iOSBundleId"] = settings->iOSBundleId;
        // The install flag and minimum version describe that Android package, so they are sent
        // just when its name is given.
        if (!settings->androidPackageName.empty()) {
            body["androidPackageName"] = settings->androidPackageName;
            body["androidInstallApp"] = settings->androidInstallApp;
            if (!settings->androidMinimumVersion.empty()) body["androidMinimumVersion"] = settings->androidMinimumVersion;
        }
    }
    postIdentityToolkit("sendOobCode", body.dump());
}

std::string RestFirebaseAuth::multiFactorSession() {
    // As the platform clients do: the session is the user's fresh ID token,
    // which the enrolment start on the backend presents to the service.
    return idToken(false);
}

AuthUser RestFirebaseAuth::enrollPhoneFactor(const std::string& verificationId, const std::string& smsCode) {
    // Remembered before the network calls so that adoptTokens can tell whether the same user is
    // still there when the reply comes.
    const auto current = uid();
    if (!current) throw NotSignedInError("nobody is signed in");
    const std::string token = idToken(false);
    const nlohmann::ordered_json body = {
        {"idToken", token},
        {"phoneVerificationInfo", {{"sessionInfo", verificationId}, {"code", smsCode}}}};
    const json reply =
        objectFrom(postToolkit(withoutTrailingSlash(config_.identityToolkitV2Url) + "/accounts/mfaEnrollment:finalize",
                               body.dump()));
    // The enrolment revokes the older tokens: the reply carries the new pair.
    const Tokens tokens = tokensFrom(reply.dump(), "idToken", "refreshToken", "expiresIn");
    // Must precede reload, which asks idToken for a token and would otherwise present the one the
    // enrolment has revoked.
    adoptTokens(*current, tokens);
    return reload();
}

AuthUser RestFirebaseAuth::reload() {
    const std::string token = idToken(false);
    AuthUser fresh = lookup(token);
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        if (!session_ || session_->user.uid != fresh.uid) throw NotSignedInError("the user signed out meanwhile");
        // Compares the profile fields that persist saves. A change in second factors alone updates
        // memory but needs no write to the key store.
        changed = session_->user.email != fresh.email || session_->user.emailVerified != fresh.emailVerified;
        session_->user = fresh;
    }
    if (changed) persistIfCurrent(fresh.uid);
    return fresh;
}

void RestFirebaseAuth::reauthenticateWithPassword(const std::string& email, const std::string& password) {
    const auto current = uid();
    if (!current) throw NotSignedInError("nobody is signed in");
    const std::string reply = postIdentityToolkit(
        "signInWithPassword", json{{"email", email}, {"password", password}, {"returnSecureToken", true}}.dump());
    const json body = objectFrom(reply);
    // Tested before the tokens are read: this reply asks for a second factor, and tokensFrom would
    // report absent tokens as an internal error instead of telling the caller what is required.
    if (body.contains("mfaPendingCredential")) {
        throw FirebaseAuthException("multi-factor-auth-required",
                                    "Proof of ownership of a second factor is required to complete sign-in.");
    }
    // Valid credentials of another account must not replace the session, so the uid is compared
    // before the tokens are adopted.
    if (textMember(body, "localId") != *current) {
        throw FirebaseAuthException("user-mismatch",
                                    "The supplied credentials do not correspond to the previously signed in user.");
    }
    const Tokens tokens = tokensFrom(reply, "idToken", "refreshToken", "expiresIn");
    // The new pair stems from a fresh password check, so later calls that demand a recent sign-in
    // use it from here on.
    adoptTokens(*current, tokens);
}

std::string RestFirebaseAuth::idToken(bool forceRefresh) {
    // Held through the whole refresh so that threads finding an expired token do not each send a
    // request. The next one waits, then normally finds the renewed token in the check below and
    // returns it; a forced call refreshes again regardless.
    std::lock_guard refreshing(refreshMutex_);
    std::string refreshToken;
    std::string uidAtStart;
    {
        std::lock_guard lock(mutex_);
        if (!session_) throw NotSignedInError("nobody is signed in");
        // The margin keeps a token from expiring on its way to the server: one with less than
        // kRefreshMargin left is renewed early. An empty token, as after restore, fails the check
        // whatever the expiry says.
        if (!forceRefresh && !session_->idToken.empty() && clock_() + kRefreshMargin < session_->expiresAt) {
            return session_->idToken;
        }
        // Copied so that mutex_ is free during the request and uid() or currentUser() do not wait
        // for the network.
        refreshToken = session_->refreshToken;
        uidAtStart = session_->user.uid;
    }

    net::HttpRequest request;
    request.method = "POST";
    request.url = withoutTrailingSlash(config_.secureTokenUrl) + "/token?key=" + encode(config_.apiKey);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // This endpoint takes a form, not JSON, which is why postToolkit is not used here.
    request.body = "grant_type=refresh_token&refresh_token=" + encode(refreshToken);
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
    request.maxReplyBytes = net::limits::kJsonReply;
    const net::HttpResponse response = http_->send(request);
    if (response.status != 200) {
        try {
            throwServiceError(response);
        } catch (const FirebaseAuthException& e) {
            // A refresh token the service no longer honours ends the session, as the platform clients do.
            if (e.code() == "user-token-expired" || e.code() == "invalid-user-token" || e.code() == "user-disabled" ||
                e.code() == "user-not-found") {
                // A failure to clear the key store is logged and goes no further, so the caller
                // still receives the service's reason for the refusal. Other codes, such as
                // "too-many-requests", keep the session for a later try.
                try {
                    dropSession();
                } catch (const std::exception& dropError) {
                    consoleLine(std::string("[AUTH] Could not forget the ended session: ") + dropError.what());
                }
            }
            throw;
        }
    }
    const Tokens tokens = tokensFrom(response.body, "id_token", "refresh_token", "expires_in");
    bool rotated = false;
    {
        std::lock_guard lock(mutex_);
        // A sign-out during the request wins: the new token is discarded instead of bringing the
        // session back.
        if (!session_ || session_->user.uid != uidAtStart) throw NotSignedInError("the user signed out meanwhile");
        session_->idToken = tokens.idToken;
        session_->expiresAt = tokens.expiresAt;
        // The service may return the same refresh token again. The ID token is not saved, so
        // without a new refresh token there is nothing to write and the key store is spared.
        if (session_->refreshToken != tokens.refreshToken) {
            session_->refreshToken = tokens.refreshToken;
            rotated = true;
        }
    }
    // Outside the block above because persistIfCurrent takes storeMutex_ and then mutex_; calling
    // it with mutex_ held would reverse that order and could deadlock.
    if (rotated) persistIfCurrent(uidAtStart);
    return tokens.idToken;
}

void RestFirebaseAuth::signOut() { dropSession(); }

int RestFirebaseAuth::addAuthStateListener(AuthStateListener listener) {
    std::lock_guard lock(listenersMutex_);
    // The counter moves on with each registration and is not wound back on removal, so an old
    // handle does not come to mean a later listener.
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void RestFirebaseAuth::removeAuthStateListener(int handle) {
    std::lock_guard lock(listenersMutex_);
    // An unknown or already removed handle matches nothing and is ignored.
    listeners_.erase(handle);
}

} // namespace tw::firebase
