/*
 * Signs users in, signs them up, resets passwords and signs out, turning backend replies and
 * exceptions into values the caller can show. An email sign-in first asks the backend; its answer
 * is either a second-factor challenge, returned as a failure, or a custom token that opens the
 * Firebase session. Sign-up goes straight to Firebase instead. Both then start a background relay
 * that sends the new session's ID token to the backend, and they return the user without using the
 * relay's outcome.
 */
#include "features/auth/session/AuthRepository.h"

#include "core/async/Background.h"
#include "core/i18n/Translator.h"
#include "core/log/DiagnosticLogger.h"
#include "core/log/UncaughtErrors.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "features/auth/failures/StackTrace.h"

#include <nlohmann/json.hpp>

namespace tw {
namespace {

using json = nlohmann::json;

// Puts the exception's own text into the translated sentence as the value named `e`, so the user
// sees the technical reason too.
QString unexpected(const std::exception& e) {
    return translate(QStringLiteral("ui.auth_repository.an_unexpected_error_occurred"),
                     {{QStringLiteral("e"), QString::fromStdString(e.what())}});
}

// A text member, or nothing for null/absent; any other type is a malformed reply.
std::optional<std::string> optionalText(const json& object, const char* key) {
    // Absent and null count as the same thing: `{}` and `{"phoneNumber":null}` both give nothing,
    // while `{"phoneNumber":5}` throws. During a sign-in that throw ends in the handler for
    // unexpected errors.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::runtime_error(std::string("backend reply member ") + key + " is not a text");
    return it->get<std::string>();
}

json objectBody(const std::string& body) {
    // With exceptions switched off, a parse error yields a discarded value, which is not an
    // object. Broken JSON, an empty body and a bare array therefore all meet the same throw below.
    json value = json::parse(body, nullptr, false);
    if (!value.is_object()) throw std::runtime_error("backend reply is not a JSON object");
    return value;
}

} // namespace

AuthRepository::AuthRepository(Dependencies deps) : deps_(std::move(deps)) {}

AuthResult AuthRepository::signInWithEmailAndPassword(const std::string& email, const std::string& password) {
    // Logs whether an email was given, not the address itself.
    DiagnosticLogger::log(std::string("[REPO] signInWithEmailAndPassword: Début. email renseigné=") +
                          (email.empty() ? "false" : "true"));
    try {
        const net::BackendRequestBuilder builder(deps_.backendBaseUrl, deps_.appCheckToken);
        net::BackendRequestInput input;
        // `dump()` throws on text that is not valid UTF-8; being inside the try block, that too
        // comes back as an AuthFailure.
        input.jsonBody = nlohmann::ordered_json{{"email", email}, {"password", password}}.dump();
        input.timeout = deps_.backendTimeout;
        net::HttpRequest request = builder.build(net::BackendCall::AuthLogin, std::move(input));
        DiagnosticLogger::log("[REPO] signInWithEmailAndPassword: Appel backend /auth/login.");
        const net::HttpResponse response = deps_.http->send(request);
        DiagnosticLogger::log("[REPO] signInWithEmailAndPassword: Réponse backend obtenue: Status=" +
                              std::to_string(response.status));

        if (response.status == 200) {
            const json body = objectBody(response.body);
            // A missing, false or non-boolean `mfaRequired` falls through to the custom token
            // path, where a reply without a token is an error. The type is tested before
            // `get<bool>()`, which would throw on a text.
            if (const auto it = body.find("mfaRequired"); it != body.end() && it->is_boolean() && it->get<bool>()) {
                DiagnosticLogger::log("[REPO] signInWithEmailAndPassword: MFA requis (REST).");
                // A challenge travels as the failure side of AuthResult although the status was
                // 200: no Firebase session exists yet. `isRestMfa` sets it apart from a plain
                // error, and the three optional members carry what the reply gave for the second
                // step.
                AuthFailure challenge;
                challenge.message = translate(QStringLiteral("ui.auth_repository.multi_factor_authentication_required"));
                challenge.isRestMfa = true;
                challenge.mfaPendingCredential = optionalText(body, "mfaPendingCredential");
                challenge.mfaEnrollmentId = optionalText(body, "mfaEnrollmentId");
                challenge.phoneNumber = optionalText(body, "phoneNumber");
                return challenge;
            }
            const auto customToken = optionalText(body, "customToken");
            if (!customToken) throw std::runtime_error("backend reply has no customToken");
            DiagnosticLogger::log("[REPO] signInWithEmailAndPassword: Succès sans MFA. Connexion via Custom Token.");
            // Must come before the relay, which asks this same `auth` object for the ID token of
            // the session opened here.
            firebase::AuthUser user = deps_.auth->signInWithCustomToken(*customToken);
            logUncaught(relaySessionToBackend(user));
            return user;
        }

        // Any status other than 200 lands here. A body of `{"error":"Locked"}` shows "Locked" and
        // `{}` shows the translated default, but a body that is no JSON object, such as an HTML
        // error page, throws and shows the unexpected-error text instead.
        const json body = objectBody(response.body);
        const auto error = optionalText(body, "error");
        const QString message = error ? QString::fromStdString(*error)
                                      : translate(QStringLiteral("ui.auth_repository.echec_de_connexion"));
        DiagnosticLogger::log("[REPO] signInWithEmailAndPassword: Échec backend: " + message.toStdString());
        return AuthFailure::withMessage(message);
    } catch (const std::exception& e) {
        DiagnosticLogger::log(std::string("[REPO] signInWithEmailAndPassword: EXCEPTION INATTENDUE: ") + e.what() +
                              "\n" + auth_detail::currentStackTrace());
        return AuthFailure::withMessage(unexpected(e));
    }
}

// `uid` is copied out of `user` because the reference may be gone by the time the background work
// runs.
QFuture<void> AuthRepository::relaySessionToBackend(const firebase::AuthUser& user) {
    // A copy of the collaborators: the relay may outlive this repository.
    return runInBackground([deps = deps_, uid = user.uid] { relay(deps, uid); });
}

// Static, so it can't touch a repository that may already be destroyed. Both handlers swallow what
// they catch, since the user is already signed in and a failed relay must not undo that. `uid`
// serves the log line; the backend gets the ID token.
void AuthRepository::relay(const Dependencies& deps, const std::string& uid) {
    try {
        DiagnosticLogger::log("[RELAY] _relaySessionToBackend: Début. UID=" + uid);
        const std::string idToken = deps.auth->idToken(false);
        DiagnosticLogger::log("[RELAY] _relaySessionToBackend: ID token Firebase obtenu.");
        const std::optional<std::string> appCheck = deps.appCheckToken();
        DiagnosticLogger::log(std::string("[RELAY] _relaySessionToBackend: App Check token obtenu=") +
                              (appCheck ? "true" : "false") + ".");
        const std::string base = deps.backendBaseUrl();
        DiagnosticLogger::log("[RELAY] _relaySessionToBackend: URL backend=" + base + ". Envoi requête HTTP.");
        // Wraps the two values already read in constant functions, so the request uses exactly the
        // base URL and App Check token that were logged, without asking the sources a second time.
        const net::BackendRequestBuilder builder([base] { return base; }, [appCheck] { return appCheck; });
        net::BackendRequestInput input;
        input.jsonBody = json{{"token", idToken}}.dump();
        input.timeout = deps.backendTimeout;
        // The status is logged and nothing more: a 500 here is not retried and doesn't count as an
        // error.
        const net::HttpResponse response = deps.http->send(builder.build(net::BackendCall::AuthVerify, std::move(input)));
        DiagnosticLogger::log("[RELAY] _relaySessionToBackend: Réponse HTTP obtenue. Status=" +
                              std::to_string(response.status));
    } catch (const std::exception& e) {
        DiagnosticLogger::log(std::string("[RELAY] _relaySessionToBackend: ERREUR (non fatale): ") + e.what() + "\n" +
                              auth_detail::currentStackTrace());
    } catch (...) {
        DiagnosticLogger::log("[RELAY] _relaySessionToBackend: ERREUR (non fatale): unknown error\n" +
                              auth_detail::currentStackTrace());
    }
}

// The account is created by Firebase directly, without the backend's login route. The relay starts
// after creation succeeds, so a refused sign-up sends the backend nothing.
AuthResult AuthRepository::signUpWithEmailAndPassword(const std::string& email, const std::string& password) {
    try {
        firebase::AuthUser user = deps_.auth->createUserWithEmailAndPassword(email, password);
        relaySessionToBackend(user);
        return user;
    } catch (const firebase::FirebaseAuthException& e) {
        const QString platform = e.platformMessage().empty()
                                     ? translate(QStringLiteral("ui.auth_repository.sign_up_failed"))
                                     : QString::fromStdString(e.platformMessage());
        // The code stays in front of the text: code `weak-password` with the message "Too short"
        // gives "weak-password: Too short".
        return AuthFailure::withMessage(QString::fromStdString(e.code()) + QStringLiteral(": ") + platform);
    } catch (const std::exception& e) {
        return AuthFailure::withMessage(unexpected(e));
    }
}

// An empty result means success to the caller, so each real failure has to yield a text, even when
// Firebase supplies no message of its own.
std::optional<QString> AuthRepository::sendPasswordResetEmail(const std::string& email) {
    try {
        deps_.auth->sendPasswordResetEmail(email);
        return std::nullopt;
    } catch (const firebase::FirebaseAuthException& e) {
        // An unknown address is answered like a sent e-mail: the reset must
        // not tell who has an account.
        if (e.code() == "user-not-found") return std::nullopt;
        if (e.platformMessage().empty()) return translate(QStringLiteral("ui.auth_repository.password_reset_failed"));
        return QString::fromStdString(e.platformMessage());
    } catch (const std::exception&) {
        // Unlike sign-in and sign-up, the exception's own text is left out here.
        return translate(QStringLiteral("ui.auth_repository.an_unexpected_error_occurred_2"));
    }
}

void AuthRepository::signOut() {
    // If this throws, the Google sign-out below is skipped and the caller gets the exception.
    deps_.auth->signOut();
    // Calling an empty `std::function` throws `std::bad_function_call`, hence the test.
    if (deps_.googleSignOut) deps_.googleSignOut();
}

} // namespace tw
