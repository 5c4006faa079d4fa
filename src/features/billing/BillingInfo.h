#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {

// The account's figures as the backend's /billing/info gives them. Built once
// from a reply; absent or null keys take their defaults, a present value of
// another JSON type fails the whole reading with JsonTypeError.
struct BillingProfile {
    static constexpr double kDefaultCredits = 10;
    static constexpr std::int64_t kDefaultStorageLimitBytes = 5368709120; // 5 GiB

    double credits = kDefaultCredits; // balance in TWK
    std::int64_t storageUsedBytes = 0;
    std::int64_t storageLimitBytes = kDefaultStorageLimitBytes;
    std::optional<std::string> plan; // "pro", another plan, or no subscription
    std::optional<std::string> subscriptionId;
    std::optional<std::int64_t> subscriptionPeriodEnd; // ms since the epoch
    std::optional<std::int64_t> subscriptionStart;     // ms since the epoch
    bool cancelAtPeriodEnd = false;

    static BillingProfile fromJson(const nlohmann::json& map);
    bool operator==(const BillingProfile&) const = default;
};

// One spending of credits (as a rule one notarisation).
struct ConsumptionLog {
    std::optional<std::string> id;
    std::string title;
    std::optional<std::string> fileName;
    std::string anchoringType; // "fullArchive" for a proof anchored with its archive
    double cost = 0;
    std::optional<std::int64_t> size;
    std::int64_t timestamp = 0;

    // `untitled` is the title of a consumption that has none (a translated text).
    static ConsumptionLog fromJson(const nlohmann::json& map, const std::string& untitled);
    bool operator==(const ConsumptionLog&) const = default;
};

// One purchase of credits.
struct PurchaseLog {
    std::optional<std::string> id;
    std::optional<std::string> packId;
    double creditsAdded = 0;
    double amountPaidEur = 0;
    std::int64_t timestamp = 0;
    std::optional<std::string> status;

    static PurchaseLog fromJson(const nlohmann::json& map);
    bool operator==(const PurchaseLog&) const = default;
};

struct BillingInfo {
    static constexpr double kDefaultArweaveRate = 2;

    BillingProfile profile;
    std::vector<ConsumptionLog> consumptions; // in the order received
    std::vector<PurchaseLog> purchases;       // in the order received
    double arweaveRate = kDefaultArweaveRate;

    static BillingInfo fromJson(const nlohmann::json& reply, const std::string& untitled);
    bool operator==(const BillingInfo&) const = default;
};

// A checkout the backend refused; `code` is its error code or "checkout_failed".
class CheckoutException : public std::runtime_error {
public:
    static constexpr const char* kCheckoutFailed = "checkout_failed";

    explicit CheckoutException(std::string code);
    const std::string& code() const { return code_; }
    // "CheckoutException(<code>)".
    std::string toString() const { return what(); }

private:
    std::string code_;
};

// A billing failure shown to the user: what() is the translation key, args
// its named placeholders; translated() gives the text (UI thread).
class BillingError : public std::runtime_error {
public:
    using Args = std::vector<std::pair<std::string, std::string>>;
    explicit BillingError(const std::string& key, Args args = {});
    const std::string& key() const { return key_; }
    const Args& args() const { return args_; }
    QString translated() const;

private:
    std::string key_;
    Args args_;
};

// The body of POST /billing/checkout: packId, then promoCode trimmed, only
// when something is left after trimming.
nlohmann::ordered_json checkoutRequestBody(const std::string& packId, const std::string& promoCode);
// The "code" text of a refused checkout's JSON body, else "checkout_failed".
std::string checkoutErrorCode(const std::string& body);

} // namespace tw
