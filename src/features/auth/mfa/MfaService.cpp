/*
 * Runs the two SMS flows of the second factor against the backend. For enrolment,
 * verifyPhoneNumberForEnrollment yields a verification id that finalizeEnrollment needs together
 * with the typed code; for sign-in, sendVerificationCodeForLoginREST and solveMfaChallengeREST
 * form the same kind of pair, ending in a custom-token sign-in. Requests share one pattern: read
 * the App Check token and base URL, build a JSON body, send, then map status and body to a value
 * or a translated failure. The text forms of caught failures are also produced here.
 */
#include "features/auth/mfa/MfaService.h"

#include "core/i18n/Translator.h"
#include "core/log/DiagnosticLogger.h"
#include "core/net/BackendRequest.h"
#include "core/net/HttpClient.h"
#include "features/auth/failures/StackTrace.h"

#include <nlohmann/json.hpp>

namespace tw {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// The reply as JSON; a body that is not JSON at all is a decoding failure.
json decode(const std::string& body) {
    // With exceptions turned off, parse marks bad input as discarded instead of throwing, so the
    // failure can carry our own type.
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) throw ReplyDecodeError("FormatException: la réponse du serveur n'est pas du JSON");
    return value;
}

// The `error` text of a JSON object reply, if it has one.
std::optional<QString> errorText(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find("error");
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A number or null under the key counts as absent, and so does a reply that failed to parse.
std::optional<std::string> textMember(const json& reply, const char* key) {
    if (!reply.is_object()) return std::nullopt;
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

firebase::FirebaseAuthException authError(const char* code, const QString& message) {
    return firebase::FirebaseAuthException(code, message.toStdString());
}

} // namespace

// Tests the specific types before falling back to what(). trimmed() drops the trailing space when
// an authentication error has no message: the code too-many-requests then gives
// [firebase_auth/too-many-requests].
QString failureTextForm(const std::exception& error) {
    if (const auto* plain = dynamic_cast<const PlainFailure*>(&error)) return plain->textForm();
    if (const auto* auth = dynamic_cast<const firebase::FirebaseAuthException*>(&error)) {
        return QStringLiteral("[firebase_auth/%1] %2")
            .arg(QString::fromStdString(auth->code()), QString::fromStdString(auth->platformMessage()))
            .trimmed();
    }
    return QString::fromStdString(error.what());
}

// The stored failure is inspected by throwing it again, so the pointer must not be null; something
// that is not a std::exception gets a fixed text.
QString failureTextForm(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureTextForm(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

MfaService::MfaService(Dependencies deps) : deps_(std::move(deps)) {}

// The fallback is asked only when reading the hosted key throws; a hosted key that is returned,
// even an empty one, is used as it is.
std::string MfaService::apiKey() const {
    try {
        return deps_.hostedApiKey();
    } catch (const std::exception&) {
        return deps_.fallbackApiKey ? deps_.fallbackApiKey() : std::string();
    }
}

void MfaService::verifyPhoneNumberForEnrollment(const std::string& phoneNumber, const OnCodeSent& onCodeSent,
                                                const OnAuthError& onError) {
    // This throw lies outside the try below, so it reaches the caller directly and no callback
    // runs.
    if (!deps_.auth->currentUser()) throw PlainFailure(translate("ui.mfa_service.utilisateur_non_connecte"));
    // Outside the catch below: a callback that throws must not also get the other one.
    std::variant<std::string, firebase::FirebaseAuthException> outcome = std::string();
    try {
        outcome = sendEnrolmentSms(phoneNumber);
    } catch (const firebase::FirebaseAuthException& e) {
        outcome = e;
    } catch (const std::exception& e) {
        // Other failures are given the code backend-error, so onError receives a single type; a
        // PlainFailure keeps its "Exception: " prefix in the message.
        outcome = authError("backend-error", failureTextForm(e));
    }
    if (const auto* id = std::get_if<std::string>(&outcome)) {
        onCodeSent(*id);
    } else {
        onError(std::get<firebase::FirebaseAuthException>(outcome));
    }
}

// Returns a refusal by the backend as a value, but lets failures of the services it calls, and of
// a 200 reply without an id, escape as exceptions. The caller turns both kinds into onError.
std::variant<std::string, firebase::FirebaseAuthException> MfaService::sendEnrolmentSms(const std::string& phoneNumber) {
    const std::string key = apiKey();
    const std::string session = deps_.auth->multiFactorSession();
    DiagnosticLogger::log("[MFA_SERVICE] Début Enrôlement, session.id (" +
                          std::to_string(QString::fromStdString(session).size()) + " chars)");
    const std::optional<std::string> appCheck = deps_.appCheckToken();
    const std::string base = deps_.backendBaseUrl();
    const std::string idToken = deps_.auth->idToken(true);

    net::BackendRequestInput input;
    // ordered_json keeps the keys in the order written here; plain json would sort them.
    input.jsonBody = ordered{{"type", "enrollment"},  {"phoneNumber", phoneNumber}, {"mfaSession", session},
                             {"idToken", idToken},    {"apiKey", key},             {"appVersion", net::kAppVersion}}
                         .dump();
    input.timeout = deps_.timeout;
    // The builder asks for its values through functions, so the ones already read are wrapped and
    // used unchanged.
    const net::BackendRequestBuilder builder([base] { return base; }, [appCheck] { return appCheck; });
    const net::HttpResponse response =
        deps_.http->send(builder.build(net::BackendCall::AuthRequestSmsEnrolment, std::move(input)));

    if (response.status == 200) {
        // Bad JSON does not throw here: textMember then finds nothing and the failure below is
        // raised.
        const json reply = json::parse(response.body, nullptr, false);
        const auto id = textMember(reply, "verificationId");
        if (!id) throw PlainFailure(translate("ui.mfa_service.reponse_serveur_invalide_json_attendu"));
        return *id;
    }
    const json reply = json::parse(response.body, nullptr, false);
    if (response.status == 429) {
        QString message;
        // A 429 has three texts: {"error":"Wait"} shows Wait, {} shows the 24-hour block, and a
        // non-object or {"error":5} shows the too-many-attempts text.
        if (!reply.is_object() || (reply.contains("error") && !reply["error"].is_string())) {
            message = translate("ui.mfa_service.trop_de_tentatives_429");
        } else {
            message = errorText(reply).value_or(translate("ui.mfa_service.compte_bloque_pour_24h"));
        }
        return authError("too-many-requests", message);
    }
    DiagnosticLogger::log("Backend non-200 response: " + std::to_string(response.status));
    const QString message = errorText(reply).value_or(translate(
        "ui.mfa_service.erreur_serveur_verifiez_les_logs", {{QStringLiteral("statusCode"), QString::number(response.status)}}));
    return authError("backend-error", message);
}

// Takes the id that onCodeSent delivered and the code from the SMS; errors of the enrolment pass
// to the caller unchanged.
firebase::AuthUser MfaService::finalizeEnrollment(const std::string& verificationId, const std::string& smsCode) {
    if (!deps_.auth->currentUser()) throw PlainFailure(translate("ui.mfa_service.utilisateur_non_connecte"));
    return deps_.auth->enrollPhoneFactor(verificationId, smsCode);
}

void MfaService::sendVerificationCodeForLoginREST(const std::string& pendingCredential, const std::string& enrollmentId,
                                                  const std::optional<std::string>& phoneNumber,
                                                  const OnCodeSent& onCodeSent, const OnFailure& onError) {
    DiagnosticLogger::log("[MFA_SERVICE] sendVerificationCodeForLoginREST: Début.");
    std::string verificationId;
    // The try covers the steps up to a usable id and onCodeSent runs after it, so an exception
    // from onCodeSent cannot also trigger onError.
    try {
        const std::optional<std::string> appCheck = deps_.appCheckToken();
        const std::string base = deps_.backendBaseUrl();
        DiagnosticLogger::log("[MFA_SERVICE] Appel backend /auth/request-sms (Bypass REST).");
        net::BackendRequestInput input;
        input.jsonBody = ordered{{"type", "login"},
                                 {"mfaSession", pendingCredential},
                                 {"mfaEnrollmentId", enrollmentId},
                                 {"phoneNumber", phoneNumber.value_or("")}}
                             .dump();
        input.timeout = deps_.timeout;
        const net::BackendRequestBuilder builder([base] { return base; }, [appCheck] { return appCheck; });
        const net::HttpResponse response =
            deps_.oneOffClient()->send(builder.build(net::BackendCall::AuthRequestSmsSignIn, std::move(input)));
        DiagnosticLogger::log("[MFA_SERVICE] Réponse /auth/request-sms obtenue: Status=" +
                              std::to_string(response.status));
        // Decoded before the status is looked at, so an HTML error page with status 502 ends as a
        // ReplyDecodeError, not as the message for a refused request.
        const json reply = decode(response.body);
        if (response.status != 200) {
            throw PlainFailure(errorText(reply).value_or(translate("ui.mfa_service.echec_de_la_demande_d")));
        }
        // The first of the two that is present; an empty text counts as present.
        verificationId = textMember(reply, "mfaPendingCredential")
                             .value_or(textMember(reply, "verificationId").value_or(std::string()));
        // This also catches an mfaPendingCredential that is present but empty, even if
        // verificationId holds abc.
        if (verificationId.empty()) throw PlainFailure(translate("ui.mfa_service.verificationid_manquant_dans_la_reponse"));
        DiagnosticLogger::log("[MFA_SERVICE] SMS envoyé avec succès. verificationId longueur=" +
                              std::to_string(QString::fromStdString(verificationId).size()));
    } catch (const std::exception& e) {
        // The failure handed on carries the text form as its message, so a plain failure arrives
        // with "Exception: " already in front.
        const QString text = failureTextForm(e);
        DiagnosticLogger::log("[MFA_SERVICE] EXCEPTION sendVerificationCodeForLoginREST: " + text.toStdString() + "\n" +
                              auth_detail::currentStackTrace());
        onError(PlainFailure(text));
        return;
    }
    onCodeSent(verificationId);
}

// Second half of the sign-in: verificationId is the value onCodeSent delivered. There are no
// callbacks; failures reach the caller as exceptions.
firebase::AuthUser MfaService::solveMfaChallengeREST(const std::string& pendingCredential,
                                                     const std::string& verificationId, const std::string& smsCode) {
    DiagnosticLogger::log("[MFA_SERVICE] solveMfaChallengeREST: Début.");
    const std::optional<std::string> appCheck = deps_.appCheckToken();
    const std::string base = deps_.backendBaseUrl();
    DiagnosticLogger::log("[MFA_SERVICE] Appel backend /auth/verify-sms (Bypass REST).");
    net::BackendRequestInput input;
    input.jsonBody = ordered{{"mfaPendingCredential", pendingCredential},
                             {"verificationId", verificationId},
                             {"smsCode", smsCode}}
                         .dump();
    input.timeout = deps_.timeout;
    const net::BackendRequestBuilder builder([base] { return base; }, [appCheck] { return appCheck; });
    const net::HttpResponse response =
        deps_.oneOffClient()->send(builder.build(net::BackendCall::AuthVerifySms, std::move(input)));
    DiagnosticLogger::log("[MFA_SERVICE] Réponse /auth/verify-sms obtenue: Status=" + std::to_string(response.status));
    const json reply = decode(response.body);
    if (response.status != 200) {
        throw PlainFailure(errorText(reply).value_or(translate("ui.mfa_service.code_de_validation_invalide_ou")));
    }
    // A 200 without this token is still a failure, since the sign-in below has nothing else to go
    // on.
    const auto customToken = textMember(reply, "customToken");
    if (!customToken) throw PlainFailure(translate("ui.mfa_service.reponse_serveur_invalide_json_attendu"));
    DiagnosticLogger::log("[MFA_SERVICE] Code SMS validé avec succès. Connexion via Custom Token.");
    return deps_.auth->signInWithCustomToken(*customToken);
}

} // namespace tw
