#pragma once

#include "core/net/HttpClient.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tw::net {

// App Check for the default application. On this platform the provider is
// App Check's debug provider: a debug secret from the deployment settings is
// exchanged for a token through the App Check REST service.
// Process-wide; no instances.
class AppCheckHelper {
public:
    struct Config {
        std::string debugToken;
        std::string baseUrl; // origin of the App Check REST service
        std::string projectId;
        std::string appId;
        std::string apiKey;
    };

    // Activates from BackendSettings. Never throws; a failure leaves App
    // Check inactive for the run and prints a console line.
    static void activateSafe();
    static void activateSafe(const Config& config);

    // The current token (cached until shortly before it expires). Empty text
    // when no answer came within the cap (5 s); nothing when App Check is not
    // active or the exchange failed. Never throws. Blocks: call it off the UI
    // thread.
    static std::optional<std::string> getTokenSafe();

    static bool isActivated();

    // Test seams.
    static void setHttpClientForTesting(std::shared_ptr<HttpClient> client);
    static void setTokenWaitForTesting(std::chrono::milliseconds wait);
    static void resetForTesting();

    static constexpr std::chrono::milliseconds kTokenWait{5000};
};

} // namespace tw::net
