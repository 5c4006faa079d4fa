#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Record times keep microseconds: a stored record must read back to the
// same instant, and the 48 h draft limit is judged to the microsecond.
using ConstatTime = std::chrono::sys_time<std::chrono::microseconds>;

// 2025-03-07T14:05:09.123Z, with three more digits when the microseconds are not zero.
std::string formatConstatTime(ConstatTime time);
// ISO-8601: date, "T" (or a blank), hours and minutes, optional seconds and
// fraction, then "Z", an offset, or nothing (local time). Throws
// std::invalid_argument otherwise.
ConstatTime parseConstatTime(std::string_view text);
ConstatTime constatNow();

// A stored or received capture record does not have its required form.
class ConstatFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class WebConstatStatus { anchored, draft };
const char* webConstatStatusName(WebConstatStatus status);

struct ConstatAuditReport {
    std::string ipAddress;
    std::int64_t ntpOffsetMs = 0;
    bool proxyDetected = false;
    std::string osInfo;
    std::string capturedAt;

    nlohmann::ordered_json toJson() const;
    static ConstatAuditReport fromJson(const nlohmann::ordered_json& json);
    bool operator==(const ConstatAuditReport&) const = default;
};

struct CapturedPage {
    std::string url;
    std::string screenshotPath;
    std::string htmlSource;
    std::string dnsResult;
    std::string capturedAt;

    nlohmann::ordered_json toJson() const;
    static CapturedPage fromJson(const nlohmann::ordered_json& json);
    bool operator==(const CapturedPage&) const = default;
};

struct WebConstatModel {
    static constexpr std::chrono::seconds kDraftLifetime{172800};

    std::string id;
    std::string title;
    ConstatTime timestamp{};
    WebConstatStatus status = WebConstatStatus::draft;
    ConstatAuditReport auditReport;
    std::vector<CapturedPage> captures;
    std::string fileHash;
    std::optional<std::string> txid;
    std::string signature;
    std::string publicKey;
    std::optional<std::string> pqcAlgorithm;
    std::optional<std::string> anchorError;
    std::optional<std::string> tsSignatureB64;
    std::optional<std::string> timestampedAt;
    std::optional<std::string> tsaProvider;
    std::optional<std::string> timestampStatus;

    ConstatTime draftExpiresAt() const { return timestamp + kDraftLifetime; }
    bool isDraftExpired(ConstatTime now = constatNow()) const {
        return status == WebConstatStatus::draft && now > draftExpiresAt();
    }
    std::chrono::microseconds draftTimeRemaining(ConstatTime now = constatNow()) const {
        const auto left = draftExpiresAt() - now;
        return left.count() < 0 ? std::chrono::microseconds(0) : left;
    }

    // The anchored record: status anchored, this txid, no anchoring error;
    // each time-stamp field replaced when given.
    struct TimestampFields {
        std::optional<std::string> tsSignatureB64;
        std::optional<std::string> timestampedAt;
        std::optional<std::string> tsaProvider;
        std::optional<std::string> timestampStatus;
    };
    WebConstatModel copyWith(std::string newTxid, TimestampFields fields = {}) const;

    nlohmann::ordered_json toJson() const;
    // Throws ConstatFormatError.
    static WebConstatModel fromJson(const nlohmann::ordered_json& json);
    bool operator==(const WebConstatModel&) const = default;
};

} // namespace tw
