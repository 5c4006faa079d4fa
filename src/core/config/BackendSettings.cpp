/*
 * Resolves backend and App Check addresses and credentials from the Environment passed in, keeping
 * no state of its own. Most lookups go straight to env.get and so need a loaded environment, while
 * fallbackApiKey and appHostUrl test isInitialized first and also answer before loading.
 */
#include "core/config/BackendSettings.h"

#ifndef TW_DEFAULT_BACKEND_URL
#error "TW_DEFAULT_BACKEND_URL must be set by the build (TARNWICK_DEFAULT_BACKEND_URL)"
#endif

namespace tw {

std::string BackendSettings::defaultBackendUrl() { return TW_DEFAULT_BACKEND_URL; }

std::string BackendSettings::backendBaseUrl(const Environment& env) {
    return env.get(kBackendUrl).value_or(defaultBackendUrl());
}

std::optional<std::string> BackendSettings::appCheckDebugToken(const Environment& env) {
    auto token = env.get(kAppCheckDebugToken);
    // A line with nothing after the equals sign is stored as an empty string, so it is folded into
    // nullopt here.
    if (!token || token->empty()) return std::nullopt;
    return token;
}

std::string BackendSettings::appCheckBaseUrl(const Environment& env) {
    auto url = env.get(kAppCheckUrl);
    if (!url || url->empty()) return kDefaultAppCheckBaseUrl;
    return *url;
}

std::string BackendSettings::projectId(const Environment& env) { return env.get(kProjectId).value_or(""); }
std::string BackendSettings::appId(const Environment& env) { return env.get(kAppId).value_or(""); }
std::string BackendSettings::apiKey(const Environment& env) { return env.get(kApiKey).value_or(""); }
std::string BackendSettings::fallbackApiKey(const Environment& env) {
    // The check comes first because get throws before loading; this accessor then gives an empty
    // string.
    return env.isInitialized() ? env.get(kFallbackApiKey).value_or("") : std::string();
}

std::string BackendSettings::appHostUrl(const Environment& env) {
    if (env.isInitialized()) {
        // An empty setting counts as unset and falls through to the build's default.
        if (auto url = env.get(kAppHostUrl); url && !url->empty()) return *url;
    }
    return defaultBackendUrl(); // an origin without path, checked by the build
}

} // namespace tw
