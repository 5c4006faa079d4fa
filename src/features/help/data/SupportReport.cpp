/*
 * Turns a support report into the JSON body sent to the backend and checks the length of its
 * message. toJson applies no length rule itself, so isMessageValid is a separate call. Both trim
 * the message, so the length checked is that of the text sent.
 */
#include "features/help/data/SupportReport.h"

namespace tw {

const char* wireName(SupportReportKind kind) {
    switch (kind) {
    case SupportReportKind::bug: return "bug";
    case SupportReportKind::feedback: return "feedback";
    }
    // Reached only for a value outside the enumerators.
    return "bug";
}

std::string toString(SupportReportKind kind) { return std::string("SupportReportKind.") + wireName(kind); }

std::string toString(SupportSubmitResult result) {
    const char* name = "failed";
    switch (result) {
    case SupportSubmitResult::sent: name = "sent"; break;
    case SupportSubmitResult::invalid: name = "invalid"; break;
    case SupportSubmitResult::rateLimited: name = "rateLimited"; break;
    case SupportSubmitResult::failed: name = "failed"; break;
    }
    return std::string("SupportSubmitResult.") + name;
}

nlohmann::ordered_json SupportReport::toJson() const {
    nlohmann::ordered_json json;
    json["kind"] = wireName(kind);
    json["message"] = message.trimmed().toStdString();
    if (rating) json["rating"] = *rating;
    json["appVersion"] = appVersion.toStdString();
    json["platform"] = platform.toStdString();
    json["locale"] = locale.toStdString();
    return json;
}

int SupportReport::messageLength(const QString& message) {
    // UCS-4 counts an emoji such as U+1F600 as 1, where QString::size() gives 2.
    return static_cast<int>(message.trimmed().toUcs4().size());
}

bool SupportReport::isMessageValid(const QString& message, SupportReportKind kind) {
    const int length = messageLength(message);
    // Feedback may be empty, while "  crash  " counts 5 and is refused as a bug.
    const int minimum = kind == SupportReportKind::bug ? kMinBugLength : 0;
    return length >= minimum && length <= kMaxLength;
}

} // namespace tw
