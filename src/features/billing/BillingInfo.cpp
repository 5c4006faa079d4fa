/*
 * Reads the backend's billing JSON into value structs, and covers the checkout's request body, its
 * refusal code and the two exception types. BillingInfo::fromJson() drives the reading: first the
 * profile, then each list element in turn, all through the same small typed readers. These give a
 * default for a missing key and throw on a wrong type, so one bad field in one log entry fails the
 * whole reply and no half-filled BillingInfo gets out. checkoutErrorCode() is lenient instead,
 * because it runs when a call has already failed.
 */
#include "features/billing/BillingInfo.h"

#include "core/i18n/Translator.h"
#include "features/file_management/data/StrictJson.h"

namespace tw {
namespace {

namespace sj = strict_json;

// Any JSON number, with or without a fraction.
std::optional<double> optNumber(const nlohmann::json& map, const char* key) {
    const nlohmann::json* value = sj::find(map, key);
    if (value == nullptr) return std::nullopt;
    // 2 and 2.5 both pass; the text "2" does not and throws, rather than being converted or
    // replaced by the fallback.
    if (!value->is_number()) {
        throw JsonTypeError(std::string("'") + key + "': expected a number, got " + value->type_name());
    }
    return value->get<double>();
}

double number(const nlohmann::json& map, const char* key, double fallback) {
    return optNumber(map, key).value_or(fallback);
}

bool boolean(const nlohmann::json& map, const char* key, bool fallback) {
    const nlohmann::json* value = sj::find(map, key);
    if (value == nullptr) return fallback;
    if (!value->is_boolean()) {
        throw JsonTypeError(std::string("'") + key + "': expected a boolean, got " + value->type_name());
    }
    return value->get<bool>();
}

// The object under `key`; an absent or null key reads as an empty object.
nlohmann::json object(const nlohmann::json& map, const char* key) {
    const nlohmann::json* value = sj::find(map, key);
    if (value == nullptr) return nlohmann::json::object();
    sj::requireObject(*value, key);
    return *value;
}

// array() returns a reference, so its missing case needs an array that outlives the call: this
// single static one, built at first use and never changed.
const nlohmann::json& emptyArray() {
    static const nlohmann::json empty = nlohmann::json::array();
    return empty;
}

const nlohmann::json& array(const nlohmann::json& map, const char* key) {
    const nlohmann::json* value = sj::find(map, key);
    if (value == nullptr) return emptyArray();
    if (!value->is_array()) {
        throw JsonTypeError(std::string("'") + key + "': expected a list, got " + value->type_name());
    }
    return *value;
}

} // namespace

BillingProfile BillingProfile::fromJson(const nlohmann::json& map) {
    sj::requireObject(map, "profile");
    BillingProfile p;
    p.credits = number(map, "credits", kDefaultCredits);
    p.storageUsedBytes = sj::optInt(map, "storageUsedBytes").value_or(0);
    p.storageLimitBytes = sj::optInt(map, "storageLimitBytes").value_or(kDefaultStorageLimitBytes);
    p.plan = sj::optText(map, "plan");
    p.subscriptionId = sj::optText(map, "subscriptionId");
    // No default here: an absent date stays empty and cannot be mistaken for the instant 0.
    p.subscriptionPeriodEnd = sj::optInt(map, "subscriptionPeriodEnd");
    p.subscriptionStart = sj::optInt(map, "subscriptionStart");
    p.cancelAtPeriodEnd = boolean(map, "cancelAtPeriodEnd", false);
    return p;
}

ConsumptionLog ConsumptionLog::fromJson(const nlohmann::json& map, const std::string& untitled) {
    sj::requireObject(map, "consumption");
    ConsumptionLog c;
    c.id = sj::optText(map, "id");
    // The fallback title comes in already translated, so reading a reply on a worker needs no
    // translator.
    c.title = sj::text(map, "title", untitled);
    c.fileName = sj::optText(map, "fileName");
    c.anchoringType = sj::text(map, "anchoringType", "");
    c.cost = number(map, "cost", 0);
    c.size = sj::optInt(map, "size");
    // An entry without a date gets 0, which is the epoch itself and not a marker for "unknown"; a
    // date formatter will print it as a day around 1 January 1970.
    c.timestamp = sj::optInt(map, "timestamp").value_or(0);
    return c;
}

PurchaseLog PurchaseLog::fromJson(const nlohmann::json& map) {
    sj::requireObject(map, "purchase");
    PurchaseLog p;
    p.id = sj::optText(map, "id");
    p.packId = sj::optText(map, "packId");
    p.creditsAdded = number(map, "creditsAdded", 0);
    p.amountPaidEur = number(map, "amountPaidEur", 0);
    p.timestamp = sj::optInt(map, "timestamp").value_or(0);
    p.status = sj::optText(map, "status");
    return p;
}

BillingInfo BillingInfo::fromJson(const nlohmann::json& reply, const std::string& untitled) {
    sj::requireObject(reply, "billing information");
    BillingInfo info;
    // A reply without "profile" still succeeds: the empty object gives a profile of defaults, with
    // 10 credits, no plan and nothing stored.
    info.profile = BillingProfile::fromJson(object(reply, "profile"));
    for (const auto& element : array(reply, "consumptions")) {
        info.consumptions.push_back(ConsumptionLog::fromJson(element, untitled));
    }
    for (const auto& element : array(reply, "purchases")) {
        info.purchases.push_back(PurchaseLog::fromJson(element));
    }
    info.arweaveRate = number(reply, "arweaveRate", kDefaultArweaveRate);
    return info;
}

// The base class is initialised first and copies the code into its message; only then is the
// parameter moved into code_. Moving it earlier would leave the message without its code.
CheckoutException::CheckoutException(std::string code)
    : std::runtime_error("CheckoutException(" + code + ")"), code_(std::move(code)) {}

BillingError::BillingError(const std::string& key, Args args)
    : std::runtime_error(key), key_(key), args_(std::move(args)) {}

// The exception carries only the key and raw values, so it can be thrown on a worker and put into
// words later. A failed load with status 503 brings the pair "statusCode" and "503".
QString BillingError::translated() const {
    TranslationArgs args;
    for (const auto& [name, value] : args_) {
        args.emplace_back(QString::fromStdString(name), QString::fromStdString(value));
    }
    return translate(QString::fromStdString(key_), args);
}

nlohmann::ordered_json checkoutRequestBody(const std::string& packId, const std::string& promoCode) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["packId"] = packId;
    // " SPRING " is sent as "SPRING"; a code of blanks alone trims to nothing and leaves the key
    // out, instead of sending an empty promotion.
    const QString trimmed = QString::fromStdString(promoCode).trimmed();
    if (!trimmed.isEmpty()) body["promoCode"] = trimmed.toStdString();
    return body;
}

std::string checkoutErrorCode(const std::string& body) {
    // The false turns off parse exceptions: a body that is not JSON, such as an HTML error page,
    // comes back as a discarded value and ends as the generic code.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return CheckoutException::kCheckoutFailed;
    const auto it = json.find("code");
    // A numeric "code" counts as missing too, since only text can serve as the error code.
    if (it == json.end() || !it->is_string()) return CheckoutException::kCheckoutFailed;
    return it->get<std::string>();
}

} // namespace tw
