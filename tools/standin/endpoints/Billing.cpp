// Billing: GET /billing/info for the signed-in user.
// The stored document of a uid (state "billing" -> uid) is the reply; a user
// without one gets {}, which the application reads as the starting profile.
// Tests set a document with PUT /__standin/billing/<uid>.
#include "framework/Standin.h"

namespace tw::standin {
namespace {

constexpr const char* kStateKey = "billing";

void install(Standin& standin) {
    standin.route("GET", "/billing/info", [&standin](const Call& call) {
        const std::string uid = call.requireUser();
        return Reply::json(standin.state().read([&](const nlohmann::json& root) {
            if (root.contains(kStateKey) && root[kStateKey].contains(uid)) return root[kStateKey][uid];
            return nlohmann::json::object();
        }));
    });

    standin.control("PUT", R"(/__standin/billing/([^/]+))", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object()) throw HttpFailure(400, "bad_request", "a billing document is a JSON object");
        standin.state().update([&](nlohmann::json& root) { root[kStateKey][call.param(1)] = body; });
        return Reply::json({{"ok", true}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(billing, install);

} // namespace tw::standin
