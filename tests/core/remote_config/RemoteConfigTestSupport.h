#pragma once

#include "support/TestSupport.h"

#include "core/firebase/remote_config/FirebaseRemoteConfig.h"
#include "core/log/DiagnosticLogger.h"
#include "core/net/CurlHttpClient.h"
#include "core/timing/Clock.h"

#include "support/StandinProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>

#include <functional>
#include <memory>

namespace tw::test {

// Whether a diagnostic line holding `text` was logged (tests never open the
// log file, so every line stays pending in memory).
inline bool logged(const std::string& text) {
    for (const auto& line : DiagnosticLogger::pendingLines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Returns false when the wait runs out and never throws the future's own error, so a test can
// assert on this first and then await the future to check the error.
template <typename T>
bool settled(const QFuture<T>& f) {
    return waitUntil([&] { return f.isFinished(); });
}

// The stand-in with the remote configuration's test controls.
class ConfigStandin {
public:
    StandinProcess process;

    void setValues(const nlohmann::json& values) { process.control("PUT", "/__standin/remote-config", {{"values", values}}); }
    // Changes single parameters, while setValues() replaces the whole set, so a key left out there
    // counts as removed.
    void patchValues(const nlohmann::json& values) {
        process.control("POST", "/__standin/remote-config/values", {{"values", values}});
    }
    void hang(bool on) { process.control("PUT", "/__standin/remote-config/hang", {{"hang", on}}); }
    // Counts over the whole life of the process, so tests compare with running totals. Other
    // requests are skipped by their path.
    int fetches() {
        int n = 0;
        for (const auto& r : process.requests()) {
            if (r.value("path", std::string()).find(":fetch") != std::string::npos) ++n;
        }
        return n;
    }

    RemoteConfigEndpoint endpoint() const {
        RemoteConfigEndpoint ep;
        ep.baseUrl = process.baseUrl();
        ep.projectId = "tarnwick-standin";
        ep.appId = "1:1234:linux:abcd";
        ep.apiKey = "test-api-key";
        ep.appVersion = "1.0.0";
        return ep;
    }

    // The config is returned without defaults or settings, which the caller has to install. Two
    // configs given the same state file act as successive runs of the application.
    std::shared_ptr<FirebaseRemoteConfig> makeConfig(std::shared_ptr<Clock> clock,
                                                     std::optional<std::filesystem::path> stateFile = std::nullopt) {
        FirebaseRemoteConfig::Options options;
        options.http = std::make_shared<net::CurlHttpClient>();
        options.stateFile = std::move(stateFile);
        const RemoteConfigEndpoint ep = endpoint();
        // Captures a copy, so the config holds no reference to this object.
        options.endpoint = [ep] { return ep; };
        options.clock = std::move(clock);
        return std::make_shared<FirebaseRemoteConfig>(std::move(options));
    }
};

} // namespace tw::test
