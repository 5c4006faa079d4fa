// Remote Config REST: the client fetch of the hosted configuration.
// Test controls:
//   GET   /__standin/remote-config                       {"values", "templateVersion", "hang"}
//   PUT   /__standin/remote-config {"values": {k: text}}  replaces every value
//   POST  /__standin/remote-config/values {"values": {k: text|null}}  sets or (null) removes some
//   PUT   /__standin/remote-config/hang {"hang": bool}    fetches never answer while true;
//         setting it false also ends the fetches already waiting.
#include "framework/Standin.h"

namespace tw::standin {
namespace {

constexpr const char* kStateKey = "remoteConfig";

nlohmann::json googleError(int code, const std::string& status, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message}, {"status", status}}}};
}

// Indexing a missing key inserts null, which fails the type test and so gets the default; a member
// of the wrong type is reset the same way. The returned reference points into root and is valid
// only as long as root is.
nlohmann::json& mine(nlohmann::json& root) {
    auto& node = root[kStateKey];
    if (!node.is_object()) node = nlohmann::json::object();
    if (!node["values"].is_object()) node["values"] = nlohmann::json::object();
    if (!node["templateVersion"].is_number_integer()) node["templateVersion"] = 0;
    if (!node["hang"].is_boolean()) node["hang"] = false;
    return node;
}

nlohmann::json snapshot(Standin& standin) {
    return standin.state().read([](const nlohmann::json& root) {
        // mine() may write defaults, and the root given to a reader is const, so it works on a
        // copy. Reading a fresh state thus shows the defaults without storing them.
        nlohmann::json copy = root;
        return nlohmann::json(mine(copy));
    });
}

// Values are texts on the wire, as the hosted service sends them.
nlohmann::json valuesArgument(const Call& call, bool allowNull) {
    const auto body = call.json();
    if (!body.is_object() || !body.contains("values") || !body["values"].is_object()) {
        throw HttpFailure(400, "bad_request", "\"values\" (object) is required");
    }
    for (const auto& [k, v] : body["values"].items()) {
        // Null passes only when the caller allows it: {"a": null} is accepted by the POST control
        // and gets a 400 from PUT. The whole object is checked before anything is returned, so one
        // bad entry keeps the good ones from being stored too.
        if (!v.is_string() && !(allowNull && v.is_null())) {
            throw HttpFailure(400, "bad_request", "value of \"" + k + "\" must be a text");
        }
    }
    return body["values"];
}

void install(Standin& standin) {
    standin.route("POST", R"(/v1/projects/([^/]+)/namespaces/([^/]+):fetch)", [&standin](const Call& call) {
        const auto& req = call.request();
        if (call.header("X-Goog-Api-Key").empty() && !req.has_param("key")) {
            throw HttpFailure(403, googleError(403, "PERMISSION_DENIED", "API key missing."));
        }
        // With exceptions turned off, unreadable text parses to a discarded value. That is not an
        // object, so it gets the same INVALID_ARGUMENT reply as a missing appInstanceId.
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("appInstanceId") || !body["appInstanceId"].is_string()) {
            throw HttpFailure(400, googleError(400, "INVALID_ARGUMENT", "appInstanceId is required"));
        }
        if (snapshot(standin)["hang"].get<bool>()) {
            ScriptRule hang;
            hang.hang = true;
            // The wait happens after snapshot() has returned, outside any state callback. When it
            // ends the fetch gets a 503, not the values.
            standin.scripts().wait(hang); // until released or the stand-in stops
            throw HttpFailure(503, googleError(503, "UNAVAILABLE", "The service is currently unavailable."));
        }
        // Entries, state and version all come from this one snapshot, so a change made meanwhile
        // cannot mix old values with a new version.
        const auto state = snapshot(standin);
        const auto& values = state["values"];
        return Reply::json({{"entries", values},
                            {"state", values.empty() ? "NO_TEMPLATE" : "UPDATE"},
                            {"templateVersion", std::to_string(state["templateVersion"].get<long long>())}});
    });

    standin.control("GET", "/__standin/remote-config", [&standin](const Call&) { return Reply::json(snapshot(standin)); });

    standin.control("PUT", "/__standin/remote-config", [&standin](const Call& call) {
        const auto values = valuesArgument(call, false);
        standin.state().update([&](nlohmann::json& root) {
            auto& node = mine(root);
            node["values"] = values;
            node["templateVersion"] = node["templateVersion"].get<long long>() + 1;
        });
        return Reply::json(snapshot(standin));
    });

    standin.control("POST", "/__standin/remote-config/values", [&standin](const Call& call) {
        const auto values = valuesArgument(call, true);
        standin.state().update([&](nlohmann::json& root) {
            auto& node = mine(root);
            // Names that are not mentioned stay as they are. With {"b": "2"} stored, sending {"a":
            // "1", "b": null} leaves {"a": "1"}, and the version goes up once for the call, not
            // once per name.
            for (const auto& [k, v] : values.items()) {
                if (v.is_null()) {
                    node["values"].erase(k);
                } else {
                    node["values"][k] = v;
                }
            }
            node["templateVersion"] = node["templateVersion"].get<long long>() + 1;
        });
        return Reply::json(snapshot(standin));
    });

    standin.control("PUT", "/__standin/remote-config/hang", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object() || !body.contains("hang") || !body["hang"].is_boolean()) {
            throw HttpFailure(400, "bad_request", "\"hang\" (boolean) is required");
        }
        const bool hang = body["hang"].get<bool>();
        standin.state().update([&](nlohmann::json& root) { mine(root)["hang"] = hang; });
        // The flag is cleared before the release. In the other order, a fetch arriving in between
        // would still read true and start waiting after the release had passed.
        if (!hang) standin.scripts().release();
        return Reply::json(snapshot(standin));
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(remote_config, install);

} // namespace tw::standin
