#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>
#include <string>

namespace tw {

enum class SupportReportKind { bug, feedback };
enum class SupportSubmitResult { sent, invalid, rateLimited, failed };

// "bug", "feedback": the names the backend reads.
const char* wireName(SupportReportKind kind);
// "SupportReportKind.bug", "SupportSubmitResult.rateLimited": diagnostics only.
std::string toString(SupportReportKind kind);
std::string toString(SupportSubmitResult result);

// One bug report or feedback, as sent.
struct SupportReport {
    static constexpr int kMinBugLength = 10;
    static constexpr int kMaxLength = 4000;
    static constexpr const char* kPlatform = "macos";

    SupportReportKind kind = SupportReportKind::bug;
    QString message;           // as typed; trimmed only when serialised
    std::optional<int> rating; // 1 to 5, feedback only
    QString appVersion;        // "2.4.1+57"
    QString platform = QString::fromLatin1(kPlatform);
    QString locale;            // language code

    // kind, message (trimmed), rating (when there is one), appVersion,
    // platform, locale: in this order.
    nlohmann::ordered_json toJson() const;

    // Characters (code points) after trimming: at least 10 for a bug, at
    // most 4,000 for both kinds.
    static bool isMessageValid(const QString& message, SupportReportKind kind);
    // The length those rules count.
    static int messageLength(const QString& message);
};

} // namespace tw
