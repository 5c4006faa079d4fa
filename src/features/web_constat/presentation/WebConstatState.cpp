/*
 * Holds the wizard's rules as functions without side effects: `copyWith` derives the next state
 * from the current one, and the free functions turn a phase, an address, a password or an offset
 * into what the screen shows or accepts. Nothing here keeps state between calls.
 */
#include "features/web_constat/presentation/WebConstatState.h"

namespace tw {

const char* webConstatPhaseName(WebConstatPhase phase) {
    switch (phase) {
    case WebConstatPhase::initial: return "initial";
    case WebConstatPhase::auditing: return "auditing";
    case WebConstatPhase::navigating: return "navigating";
    case WebConstatPhase::finalizing: return "finalizing";
    case WebConstatPhase::done: return "done";
    case WebConstatPhase::error: return "error";
    }
    return "initial";
}

// An empty field means keep, so a null `error` cannot remove the old text; that takes
// `clearError`. It is applied first, so a change carrying both ends with the new text.
WebConstatState WebConstatState::copyWith(Changes changes) const {
    WebConstatState next = *this;
    if (changes.phase) next.phase = *changes.phase;
    if (changes.auditReport) next.auditReport = std::move(changes.auditReport);
    if (changes.captures) next.captures = std::move(*changes.captures);
    if (changes.screenshotPreviews) next.screenshotPreviews = std::move(*changes.screenshotPreviews);
    if (changes.clearError) next.error.reset();
    if (changes.error) next.error = std::move(changes.error);
    if (changes.result) next.result = std::move(changes.result);
    if (changes.finalizingStep) next.finalizingStep = std::move(*changes.finalizingStep);
    if (changes.finalizingProgress) next.finalizingProgress = *changes.finalizingProgress;
    return next;
}

// In the enum `auditing` is 1 and `navigating` 2, so step 1 is done while browsing. Step 2 names
// its phases instead, because `error` comes last and a comparison would count it as done. Other
// step numbers give neither flag.
WebConstatStep webConstatStep(int step, WebConstatPhase phase) {
    const auto at = static_cast<int>(phase);
    switch (step) {
    case 1:
        return {phase == WebConstatPhase::initial || phase == WebConstatPhase::auditing,
                at > static_cast<int>(WebConstatPhase::auditing)};
    case 2:
        return {phase == WebConstatPhase::navigating,
                phase == WebConstatPhase::finalizing || phase == WebConstatPhase::done};
    case 3:
        return {phase == WebConstatPhase::finalizing, phase == WebConstatPhase::done};
    default:
        return {};
    }
}

std::optional<QString> completeWebAddress(const QString& typed) {
    const QString address = typed.trimmed();
    if (address.isEmpty()) return std::nullopt;
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"))) return address;
    return QStringLiteral("https://") + address;
}

// Length is judged before equality, so seven letters with a different confirmation give
// `tooShort`, not `mismatch`. A character outside the Basic Multilingual Plane counts as two
// units.
ArchivePasswordCheck checkArchivePassword(const QString& password, const QString& confirmation) {
    const QString first = password.trimmed();
    if (first.isEmpty()) return ArchivePasswordCheck::required;
    if (first.size() < kArchivePasswordMinLength) return ArchivePasswordCheck::tooShort;
    if (first != confirmation.trimmed()) return ArchivePasswordCheck::mismatch;
    return ArchivePasswordCheck::ok;
}

const char* archivePasswordMessageKey(ArchivePasswordCheck check) {
    switch (check) {
    case ArchivePasswordCheck::required: return "web_constat.finalize.password_required";
    case ArchivePasswordCheck::tooShort: return "web_constat.finalize.password_too_short";
    case ArchivePasswordCheck::mismatch: return "web_constat.finalize.password_mismatch";
    case ArchivePasswordCheck::ok: break;
    }
    return "";
}

// `number` writes the minus itself, so only a positive offset needs its sign added.
QString formatNtpOffset(std::int64_t offsetMs) {
    return (offsetMs > 0 ? QStringLiteral("+") : QString()) + QString::number(offsetMs) + QStringLiteral("ms");
}

} // namespace tw
