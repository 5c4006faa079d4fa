#pragma once

#include "core/config/Environment.h"

#include <optional>
#include <string>

namespace tw {

// Where the application finds its peers. Every value is read anew on each
// call, from the deployment's `.env` (an Environment; the process-wide one
// unless a test passes its own). Reads fail with EnvironmentNotInitialized
// before the environment is loaded.
class BackendSettings {
public:
    static constexpr const char* kBackendUrl = "ZEP_BACKEND_URL";
    static constexpr const char* kAppCheckDebugToken = "FIREBASE_APPCHECK_DEBUG_TOKEN";
    static constexpr const char* kAppCheckUrl = "FIREBASE_APPCHECK_URL";
    static constexpr const char* kProjectId = "FIREBASE_PROJECT_ID";
    static constexpr const char* kAppId = "FIREBASE_APP_ID";
    static constexpr const char* kApiKey = "FIREBASE_API_KEY";
    static constexpr const char* kFallbackApiKey = "FIREBASE_FALLBACK_API_KEY";
    static constexpr const char* kAppHostUrl = "TARNWICK_APP_HOST_URL";

    // The build's backend origin (CMake cache variable TARNWICK_DEFAULT_BACKEND_URL).
    static std::string defaultBackendUrl();
    // ZEP_BACKEND_URL as written (an empty value included), else the default.
    static std::string backendBaseUrl(const Environment& env = Environment::instance());

    // The App Check debug secret; nothing when absent or empty.
    static std::optional<std::string> appCheckDebugToken(const Environment& env = Environment::instance());
    // Origin of the App Check REST service; the public one unless set.
    static std::string appCheckBaseUrl(const Environment& env = Environment::instance());
    static constexpr const char* kDefaultAppCheckBaseUrl = "https://firebaseappcheck.googleapis.com";

    // Hosted-services options needed to address App Check; empty when absent.
    static std::string projectId(const Environment& env = Environment::instance());
    static std::string appId(const Environment& env = Environment::instance());
    static std::string apiKey(const Environment& env = Environment::instance());
    // The key the SMS enrolment sends when the hosted-services options cannot
    // be read; empty unless the deployment sets one.
    static std::string fallbackApiKey(const Environment& env = Environment::instance());
    // Origin of the service's web application (the e-mail verification
    // link's target); by default the origin of the default backend address.
    static std::string appHostUrl(const Environment& env = Environment::instance());
};

} // namespace tw
