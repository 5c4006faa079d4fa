#pragma once

#include "support/TestSupport.h"

#include "core/config/Environment.h"
#include "core/firebase/auth/RestFirebaseAuth.h"
#include "core/log/DiagnosticLogger.h"
#include "core/net/CurlHttpClient.h"
#include "core/platform/Facilities.h"
#include "core/secrets/SecretStore.h"
#include "support/StandinProcess.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tw::test {

// Diagnostic lines logged from now on (the log is not opened in tests, so
// every line stays pending in memory).
class LogWatch {
public:
    LogWatch() : start_(DiagnosticLogger::pendingLines().size()) {}
    std::vector<std::string> lines() const {
        const auto all = DiagnosticLogger::pendingLines();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(start_, all.size())), all.end());
    }
    int count(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines()) n += l.find(part) != std::string::npos;
        return n;
    }
    bool mentions(const std::string& secret) const { return count(secret) > 0; }

private:
    std::size_t start_;
};

// An HTTP client that fails every request whose address contains `part`
// before anything is sent, and passes the others on.
class FailingRouteClient : public net::HttpClient {
public:
    FailingRouteClient(std::shared_ptr<net::HttpClient> inner, std::string part)
        : inner_(std::move(inner)), part_(std::move(part)) {}
    net::HttpResponse send(const net::HttpRequest& request) override {
        if (request.url.find(part_) != std::string::npos) throw net::HttpConnectionError("Couldn't connect to server");
        return inner_->send(request);
    }

private:
    std::shared_ptr<net::HttpClient> inner_;
    std::string part_;
};

// Device-owner authentication as a test sets it up.
class FakeLocalAuth : public platform::LocalAuthFacility {
public:
    bool biometrics = false;
    bool deviceSupported = true;
    bool passes = true;
    bool throwsOnPrompt = false;
    int prompts = 0;
    QString lastReason;
    // Runs while the prompt is up (a second tap, a look at the screen, ...).
    std::function<void()> duringPrompt;

    bool isAvailable() const override { return true; }
    bool canCheckBiometrics() override { return biometrics; }
    bool isDeviceSupported() override { return deviceSupported; }
    bool authenticate(QWidget*, const platform::DeviceOwnerPromptTexts& texts) override {
        ++prompts;
        lastReason = texts.reason;
        if (throwsOnPrompt) throw platform::FacilityError("the prompt broke");
        if (duringPrompt) duringPrompt();
        return passes;
    }
};

// The stand-in of the whole test program, with the backend address loaded
// into the process environment.
// Started at first use; stopped by SessionStandinEnvironment at the end of the run.
inline std::unique_ptr<StandinProcess>& sessionStandinSlot() {
    static std::unique_ptr<StandinProcess> standin;
    return standin;
}

inline StandinProcess& sessionStandin() {
    auto& slot = sessionStandinSlot();
    if (!slot) {
        slot = std::make_unique<StandinProcess>();
        Environment::instance().loadFromText("ZEP_BACKEND_URL=" + slot->baseUrl() + "\n");
    }
    return *slot;
}

inline firebase::RestAuthConfig standinAuthConfig() {
    return firebase::RestAuthConfig::forEmulator("127.0.0.1:" + std::to_string(sessionStandin().port()), "test-api-key");
}

inline std::string uniqueEmail(const std::string& tag = "user") {
    static int n = 0;
    return tag + std::to_string(++n) + "-" + std::to_string(QCoreApplication::applicationPid()) + "@example.test";
}

// An account of the stand-in; with a phone number it gets the SMS challenge.
inline std::string createAccount(const std::string& email, const std::string& password,
                                 const std::string& phoneNumber = {}) {
    nlohmann::json body = {{"email", email}, {"password", password}};
    if (!phoneNumber.empty()) body["phoneNumber"] = phoneNumber;
    return sessionStandin().control("POST", "/__standin/auth/accounts", body)["uid"].get<std::string>();
}

} // namespace tw::test
