#pragma once

#include "features/auth/mfa/MfaService.h"
#include "features/auth/SessionTestSupport.h"
#include "support/RecordingHttpClient.h"

#include <QUrl>

namespace tw::test {

using RecordingClient = RecordingHttpClient;

// Makes the stand-in answer the next request to `path` as `rule` says
// (nothing when the rule is null: the stand-in's own answer).
inline void scriptOnce(const std::string& path, nlohmann::json rule) {
    sessionStandin().clearScripts();
    if (rule.is_null()) return;
    rule["path"] = path;
    rule["times"] = 1;
    sessionStandin().script(rule);
}

inline constexpr const char* kApiKey = "test-api-key";

// What an MfaService against the session stand-in is made of; every request is recorded.
inline MfaService::Dependencies standinMfaDependencies(std::shared_ptr<firebase::FirebaseAuth> auth,
                                                       std::shared_ptr<RecordingClient> recorder,
                                                       std::string baseUrl = sessionStandin().baseUrl(),
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                                       bool configReadable = true) {
    MfaService::Dependencies deps;
    deps.auth = std::move(auth);
    deps.http = recorder;
    deps.oneOffClient = [recorder] { return recorder; };
    deps.backendBaseUrl = [baseUrl] { return baseUrl; };
    deps.appCheckToken = [] { return std::optional<std::string>(""); };
    deps.hostedApiKey = [configReadable]() -> std::string {
        if (!configReadable) throw std::runtime_error("hosted-services options unreadable");
        return kApiKey;
    };
    deps.fallbackApiKey = [] { return std::string("fallback-key-from-the-deployment-settings"); };
    deps.timeout = timeout;
    return deps;
}

// An MfaService against the session stand-in; every request is recorded.
inline std::shared_ptr<MfaService> standinMfaService(std::shared_ptr<firebase::FirebaseAuth> auth,
                                                     std::shared_ptr<RecordingClient> recorder,
                                                     std::string baseUrl = sessionStandin().baseUrl(),
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                                     bool configReadable = true) {
    return std::make_shared<MfaService>(
        standinMfaDependencies(std::move(auth), std::move(recorder), std::move(baseUrl), timeout, configReadable));
}

// The code the stand-in "sent" last to a number.
inline std::string lastCodeSentTo(const std::string& phoneNumber) {
    return sessionStandin()
        .control("GET", "/__standin/mfa/last-code?phoneNumber=" +
                            QUrl::toPercentEncoding(QString::fromStdString(phoneNumber)).toStdString())["code"]
        .get<std::string>();
}

// A signed-up, signed-in account whose address is verified (enrolment needs it).
inline std::string signUpVerified(firebase::FirebaseAuth& auth, const std::string& email) {
    const std::string uid = auth.createUserWithEmailAndPassword(email, "pw-123456").uid;
    sessionStandin().control("POST", "/__standin/auth/accounts/" + uid, {{"emailVerified", true}});
    auth.reload();
    return uid;
}

// A base address at which nothing listens.
inline std::string refusedBaseUrl() {
    StandinProcess brief;
    const std::string url = brief.baseUrl();
    brief.stop();
    return url;
}

} // namespace tw::test
