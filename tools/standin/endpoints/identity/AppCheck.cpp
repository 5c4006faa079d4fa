// App Check REST: the debug-token exchange of the debug provider.
// Valid debug secrets come from --app-check-debug-token and from
// POST /__standin/app-check/debug-tokens {"debugToken": "..."}.
#include "framework/Standin.h"

namespace tw::standin {
namespace {

// Top-level key in the shared state. The debugTokens list below it is written by the control route
// and read by isRegistered, so both must go through this constant.
constexpr const char* kStateKey = "appCheck";

// The code is repeated inside the body because callers hand HttpFailure the HTTP status
// separately. Keep the two numbers equal at each call.
nlohmann::json googleError(int code, const std::string& status, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message}, {"status", status}}}};
}

// Looks through the tokens given as options first and opens the state only when none of them
// matches. The comparison is exact.
bool isRegistered(Standin& standin, const std::string& debugToken) {
    const auto& configured = standin.options().appCheckDebugTokens;
    if (std::find(configured.begin(), configured.end(), debugToken) != configured.end()) return true;
    return standin.state().read([&](const nlohmann::json& root) {
        // root is const here, and operator[] on a const json must not be used with a missing key,
        // so each level is tested with contains before it is indexed.
        if (!root.contains(kStateKey) || !root[kStateKey].contains("debugTokens")) return false;
        for (const auto& t : root[kStateKey]["debugTokens"]) {
            if (t == debugToken) return true;
        }
        return false;
    });
}

void install(Standin& standin) {
    const auto exchange = [&standin](const Call& call) {
        // The key is tested before the body is parsed, so a call without a key gets 403 even when
        // its JSON is malformed.
        if (call.apiKey().empty()) {
            throw HttpFailure(403, googleError(403, "PERMISSION_DENIED",
                                               "Method doesn't allow unregistered callers (callers without established "
                                               "identity). Please use API Key or other form of API consumer identity to "
                                               "call this API."));
        }
        // With exceptions turned off, malformed JSON gives a discarded value. That value is not an
        // object, so it ends in the 400 below instead of a parse exception.
        const auto body = nlohmann::json::parse(call.request().body, nullptr, false);
        if (!body.is_object() || !body.contains("debugToken") || !body["debugToken"].is_string() ||
            body["debugToken"].get<std::string>().empty()) {
            throw HttpFailure(400, googleError(400, "INVALID_ARGUMENT", "debugToken is required"));
        }
        if (!isRegistered(standin, body["debugToken"].get<std::string>())) {
            throw HttpFailure(403, googleError(403, "PERMISSION_DENIED", "App attestation failed."));
        }
        // One duration feeds both the issued token and the reply, so they can't drift apart. The
        // count is in hours: 1 * 3600 is sent as "3600s".
        const auto ttl = std::chrono::hours(1);
        // Parameter 2 is the app segment and parameter 1 the project. The beta group in the route
        // pattern is non-capturing and doesn't shift these numbers.
        const auto issued = standin.tokens().issueAppCheckToken(call.param(2), ttl);
        return Reply::json({{"token", issued.token}, {"ttl", std::to_string(ttl.count() * 3600) + "s"}});
    };
    standin.route("POST", R"(/v1(?:beta)?/projects/([^/]+)/apps/([^/]+):exchangeDebugToken)", exchange);

    standin.control("POST", "/__standin/app-check/debug-tokens", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object() || !body.contains("debugToken") || !body["debugToken"].is_string() ||
            body["debugToken"].get<std::string>().empty()) {
            throw HttpFailure(400, "bad_request", "debugToken (text) is required");
        }
        standin.state().update([&](nlohmann::json& root) {
            auto& mine = root[kStateKey];
            // On first use the key holds null. It becomes an object here, and debugTokens an array
            // on the next line, so that push_back has a list to append to.
            if (!mine.is_object()) mine = nlohmann::json::object();
            if (!mine["debugTokens"].is_array()) mine["debugTokens"] = nlohmann::json::array();
            mine["debugTokens"].push_back(body["debugToken"]);
        });
        return Reply::json({{"ok", true}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(app_check, install);

} // namespace tw::standin
