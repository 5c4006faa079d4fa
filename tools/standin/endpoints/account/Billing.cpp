// Billing: GET /billing/info, POST /billing/checkout and
// POST /billing/cancel-subscription for the signed-in user.
// Each uid has one document under state "billing" -> uid, which is the
// reply of /billing/info as it is: {} (the application's starting profile)
// until a test or a purchase writes it. A checkout opens a session under
// "billingCheckouts"; completing it (a test control, standing for the
// payment page) adds the pack's credits and a purchase to the document.
// Promo codes the backend refuses are listed under "billingPromoErrors".
#include "framework/Standin.h"

#include <chrono>

namespace tw::standin {
namespace {

constexpr const char* kStateKey = "billing";
constexpr const char* kCheckoutsKey = "billingCheckouts";
constexpr const char* kPromoErrorsKey = "billingPromoErrors";

struct Pack {
    const char* id;
    double credits;
    double euros;
};
// The packs the stand-in sells; any other packId is refused with "unknown_pack".
// "instant" and "confort" are the application's offers (the subscription's
// first month brings its 3 credits).
constexpr Pack kPacks[] = {{"instant", 1, 29},        {"confort", 3, 49},     {"pack_starter", 10, 9.9},
                           {"pack_pro", 50, 39},      {"pack_business", 200, 129}};

// The checkout page a browser opens: the pack, and a button that pays it.
std::string checkoutPage(const std::string& id, const nlohmann::json& session) {
    const std::string pack = session.value("packId", std::string());
    const std::string state = session.value("status", std::string());
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Stand-in checkout</title></head>"
                       "<body style=\"font-family:sans-serif;max-width:480px;margin:40px auto\">"
                       "<h1>Stand-in checkout</h1><p>Pack: <b>" + pack + "</b></p>";
    if (state == "open") {
        html += "<form method=\"post\" action=\"/__standin/checkout/" + id + "\"><button type=\"submit\">Pay</button></form>";
    } else {
        html += "<p>This checkout is " + state + ". You may go back to the application.</p>";
    }
    return html + "</body></html>";
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

nlohmann::json& document(nlohmann::json& root, const std::string& uid) {
    nlohmann::json& doc = root[kStateKey][uid];
    if (!doc.is_object()) doc = nlohmann::json::object();
    return doc;
}

nlohmann::json& profileOf(nlohmann::json& doc) {
    nlohmann::json& profile = doc["profile"];
    if (!profile.is_object()) profile = nlohmann::json::object();
    return profile;
}

// The balance the application reads: 10 when the document holds none.
double credits(const nlohmann::json& profile) {
    const auto it = profile.find("credits");
    return it != profile.end() && it->is_number() ? it->get<double>() : 10.0;
}

void install(Standin& standin) {
    standin.route("GET", "/billing/info", [&standin](const Call& call) {
        const std::string uid = call.requireUser();
        return Reply::json(standin.state().read([&](const nlohmann::json& root) {
            if (root.contains(kStateKey) && root[kStateKey].contains(uid)) return root[kStateKey][uid];
            return nlohmann::json::object();
        }));
    });

    standin.route("POST", "/billing/checkout", [&standin](const Call& call) {
        const std::string uid = call.requireUser();
        const nlohmann::json body = call.json();
        if (!body.is_object() || !body.contains("packId") || !body["packId"].is_string()) {
            throw HttpFailure(400, nlohmann::json{{"code", "missing_pack"}});
        }
        const std::string packId = body["packId"];
        const Pack* pack = nullptr;
        for (const Pack& p : kPacks) {
            if (packId == p.id) pack = &p;
        }
        if (pack == nullptr) throw HttpFailure(400, nlohmann::json{{"code", "unknown_pack"}});
        std::string promo;
        if (body.contains("promoCode")) {
            if (!body["promoCode"].is_string()) throw HttpFailure(400, nlohmann::json{{"code", "promo_invalid"}});
            promo = body["promoCode"];
        }
        const std::string host = call.header("Host");
        return standin.state().update([&](nlohmann::json& root) {
            if (!promo.empty() && root.contains(kPromoErrorsKey) && root[kPromoErrorsKey].contains(promo)) {
                throw HttpFailure(400, nlohmann::json{{"code", root[kPromoErrorsKey][promo]}});
            }
            nlohmann::json& sessions = root[kCheckoutsKey];
            if (!sessions.is_array()) sessions = nlohmann::json::array();
            const std::string id = "cs_" + std::to_string(sessions.size() + 1);
            sessions.push_back({{"id", id},
                                {"uid", uid},
                                {"packId", packId},
                                {"promoCode", promo},
                                {"credits", pack->credits},
                                {"amountPaidEur", pack->euros},
                                {"status", "open"}});
            return Reply::json({{"url", "http://" + host + "/__standin/checkout/" + id}});
        });
    });

    standin.route("POST", "/billing/cancel-subscription", [&standin](const Call& call) {
        const std::string uid = call.requireUser();
        return standin.state().update([&](nlohmann::json& root) {
            nlohmann::json& profile = profileOf(document(root, uid));
            if (!profile.contains("subscriptionId") || !profile["subscriptionId"].is_string()) {
                throw HttpFailure(400, nlohmann::json{{"code", "no_subscription"}});
            }
            profile["cancelAtPeriodEnd"] = true;
            return Reply::json({{"ok", true}});
        });
    });

    // The whole reply of /billing/info for a user.
    standin.control("PUT", R"(/__standin/billing/([^/]+))", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object()) throw HttpFailure(400, "bad_request", "a billing document is a JSON object");
        standin.state().update([&](nlohmann::json& root) { root[kStateKey][call.param(1)] = body; });
        return Reply::json({{"ok", true}});
    });
    standin.control("GET", R"(/__standin/billing/([^/]+))", [&standin](const Call& call) {
        return Reply::json(standin.state().read([&](const nlohmann::json& root) {
            if (root.contains(kStateKey) && root[kStateKey].contains(call.param(1))) {
                return root[kStateKey][call.param(1)];
            }
            return nlohmann::json::object();
        }));
    });
    // Sets (or, with null, removes) members of a user's profile: the balance
    // ("credits"), the storage figures, the subscription fields.
    standin.control("POST", R"(/__standin/billing/([^/]+)/profile)", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object()) throw HttpFailure(400, "bad_request", "profile members are a JSON object");
        return Reply::json(standin.state().update([&](nlohmann::json& root) {
            nlohmann::json& profile = profileOf(document(root, call.param(1)));
            for (const auto& [key, value] : body.items()) {
                if (value.is_null()) {
                    profile.erase(key);
                } else {
                    profile[key] = value;
                }
            }
            return profile;
        }));
    });
    // {"promoCode": "error code"}: checkouts with that code are refused with it; null accepts it again.
    standin.control("POST", "/__standin/billing-promo-errors", [&standin](const Call& call) {
        const auto body = call.json();
        if (!body.is_object()) throw HttpFailure(400, "bad_request", "a JSON object");
        standin.state().update([&](nlohmann::json& root) {
            for (const auto& [code, error] : body.items()) {
                if (error.is_null()) {
                    if (root.contains(kPromoErrorsKey)) root[kPromoErrorsKey].erase(code);
                } else {
                    root[kPromoErrorsKey][code] = error;
                }
            }
        });
        return Reply::json({{"ok", true}});
    });
    standin.control("GET", "/__standin/billing-checkouts", [&standin](const Call&) {
        return Reply::json(standin.state().read([](const nlohmann::json& root) {
            return nlohmann::json{{"checkouts", root.contains(kCheckoutsKey) ? root[kCheckoutsKey]
                                                                             : nlohmann::json::array()}};
        }));
    });
    // The page the checkout address leads to (scripts/run.sh users open it in a browser).
    standin.control("GET", R"(/__standin/checkout/([^/]+))", [&standin](const Call& call) {
        const std::string id = call.param(1);
        return standin.state().read([&](const nlohmann::json& root) {
            if (root.contains(kCheckoutsKey)) {
                for (const nlohmann::json& session : root[kCheckoutsKey]) {
                    if (session["id"] == id) return Reply::text(checkoutPage(id, session), 200, "text/html; charset=utf-8");
                }
            }
            return Reply::text("<!doctype html><p>No such checkout.</p>", 404, "text/html; charset=utf-8");
        });
    });
    // The payment page: paying adds the pack's credits and a purchase, once.
    // A form post from the page gets the page back; a test gets the document.
    standin.control("POST", R"(/__standin/checkout/([^/]+))", [&standin](const Call& call) {
        const std::string id = call.param(1);
        const bool fromPage = call.header("Content-Type").find("application/x-www-form-urlencoded") != std::string::npos;
        Reply paid = Reply::json(standin.state().update([&](nlohmann::json& root) {
            if (!root.contains(kCheckoutsKey)) throw HttpFailure(404, std::string("no_checkout"));
            for (nlohmann::json& session : root[kCheckoutsKey]) {
                if (session["id"] != id) continue;
                if (session["status"] != "open") throw HttpFailure(409, std::string("checkout_closed"));
                session["status"] = "paid";
                nlohmann::json& doc = document(root, session["uid"]);
                nlohmann::json& profile = profileOf(doc);
                const double added = session["credits"];
                profile["credits"] = credits(profile) + added;
                nlohmann::json& purchases = doc["purchases"];
                if (!purchases.is_array()) purchases = nlohmann::json::array();
                purchases.push_back({{"id", id},
                                     {"packId", session["packId"]},
                                     {"creditsAdded", added},
                                     {"amountPaidEur", session["amountPaidEur"]},
                                     {"timestamp", nowMs()},
                                     {"status", "paid"}});
                return doc;
            }
            throw HttpFailure(404, std::string("no_checkout"));
        }));
        if (!fromPage) return paid;
        return Reply::text("<!doctype html><html><body style=\"font-family:sans-serif;max-width:480px;margin:40px auto\">"
                           "<h1>Paid</h1><p>You may go back to the application.</p></body></html>",
                           200, "text/html; charset=utf-8");
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(billing, install);

} // namespace tw::standin
