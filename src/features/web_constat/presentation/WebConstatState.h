#pragma once

#include "features/web_constat/data/records/WebConstatModel.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tw {

// In this order: the sidebar's steps compare phases by it.
enum class WebConstatPhase { initial, auditing, navigating, finalizing, done, error };
const char* webConstatPhaseName(WebConstatPhase phase);

// The capture wizard's state; immutable, every change makes a new one.
struct WebConstatState {
    WebConstatPhase phase = WebConstatPhase::initial;
    std::optional<ConstatAuditReport> auditReport;
    std::vector<CapturedPage> captures;
    // The PNG of each capture, same order and length as `captures`.
    std::vector<QByteArray> screenshotPreviews;
    std::optional<QString> error;
    std::optional<WebConstatModel> result;
    QString finalizingStep;
    double finalizingProgress = 0.0;

    // The fields to replace; the others keep their value. `auditReport` and
    // `result` are never cleared; `clearError` removes the error text.
    struct Changes {
        std::optional<WebConstatPhase> phase;
        std::optional<ConstatAuditReport> auditReport;
        std::optional<std::vector<CapturedPage>> captures;
        std::optional<std::vector<QByteArray>> screenshotPreviews;
        std::optional<QString> error;
        bool clearError = false;
        std::optional<WebConstatModel> result;
        std::optional<QString> finalizingStep;
        std::optional<double> finalizingProgress;
    };
    WebConstatState copyWith(Changes changes) const;
};

// The sidebar's three steps (1 audit, 2 browsing, 3 sealing).
struct WebConstatStep {
    bool active = false;
    bool done = false;
};
WebConstatStep webConstatStep(int step, WebConstatPhase phase);

// The address field's rule: blanks trimmed; nothing for an empty text;
// "https://" put in front unless it starts with "http://" or "https://"
// (case respected).
std::optional<QString> completeWebAddress(const QString& typed);

// The password dialog's rule, checked in this order on the trimmed texts.
enum class ArchivePasswordCheck { ok, required, tooShort, mismatch };
inline constexpr int kArchivePasswordMinLength = 8; // UTF-16 code units
ArchivePasswordCheck checkArchivePassword(const QString& password, const QString& confirmation);
const char* archivePasswordMessageKey(ArchivePasswordCheck check);

// The audit summary's offset: "+12ms", "0ms", "-40ms".
QString formatNtpOffset(std::int64_t offsetMs);

} // namespace tw
