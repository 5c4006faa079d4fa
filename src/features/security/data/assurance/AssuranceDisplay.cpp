/*
 * Condenses a notarisation record into the few values a screen or PDF shows, then maps those
 * values to translation keys. `of` does all the judging: it combines the transaction id, the
 * stored level and the public seal. The key methods only build strings from its result, while the
 * static PDF functions take a value directly and look its text up at once.
 */
#include "features/security/data/assurance/AssuranceDisplay.h"

#include "core/pdf/PdfStrings.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/assurance/PublicSeal.h"

#include <algorithm>

namespace tw {
namespace {

bool isRecognised(const std::string& code) {
    return std::any_of(AssuranceDisplay::kDegradedCodes.begin(), AssuranceDisplay::kDegradedCodes.end(),
                       [&](const char* known) { return code == known; });
}

// PDF keys are "assurance." + a name built from the value ("level_n1").
QString pdfText(const std::string& name, const PdfStrings& strings) {
    return strings.t(QString::fromStdString("assurance." + name));
}

} // namespace

AssuranceDisplay AssuranceDisplay::of(const NotarisationModel& record) {
    AssuranceDisplay display;
    const auto seal = PublicSealView::read(record.hardwareSealPublicJson);

    // Without a transaction id the record counts as not anchored, so the level stays empty even
    // when one is stored. An anchored record with no stored level counts as N1.
    if (record.txid && !record.txid->empty()) {
        display.level = record.assuranceLevel ? assuranceLevelFromWire(*record.assuranceLevel) : AssuranceLevel::n1;
    }
    if (display.level == AssuranceLevel::n1 && seal) {
        if (seal->degradedReason) {
            display.degradedReason = isRecognised(*seal->degradedReason) ? *seal->degradedReason : "unknown";
        } else {
            // A seal that says "N2" on a record held at N1, with no reason given, reads as
            // "server_rejected"; a seal that says "N1" reads as "unknown".
            display.degradedReason = seal->level == "N2" ? "server_rejected" : "unknown";
        }
    }
    if (display.level && *display.level != AssuranceLevel::n1 && record.hardwareSecurityLevel) {
        display.security = securityLevelFromWire(*record.hardwareSecurityLevel);
    }
    if (seal) {
        display.platform = seal->platform;
        display.envelopeSha256 = seal->envelopeSha256;
    }
    return display;
}

std::string AssuranceDisplay::titleKey() const {
    return level ? std::string("assurance.level.") + valueName(*level) : "assurance.pending";
}

std::string AssuranceDisplay::descriptionKey() const {
    return level ? std::string("assurance.desc.") + valueName(*level) : "assurance.pending_desc";
}

std::string AssuranceDisplay::securityKey() const { return std::string("assurance.security.") + wireText(security); }

std::string AssuranceDisplay::platformKey() const {
    // An absent platform equals neither text, so it falls through to "other" and is not
    // dereferenced.
    if (platform == "ios" || platform == "android") return "assurance.platform." + *platform;
    return "assurance.platform.other";
}

std::optional<std::string> AssuranceDisplay::degradedKey() const {
    if (!degradedReason) return std::nullopt;
    // The code is appended unchecked, since `of` has already reduced it to one of kDegradedCodes.
    return "assurance.degraded." + *degradedReason;
}

QString AssuranceDisplay::pdfLevelTitle(AssuranceLevel level, const PdfStrings& strings) {
    return pdfText(std::string("level_") + valueName(level), strings);
}

QString AssuranceDisplay::pdfLevelDescription(AssuranceLevel level, const PdfStrings& strings) {
    return pdfText(std::string("desc_") + valueName(level), strings);
}

QString AssuranceDisplay::pdfSecurityLevel(SecurityLevel security, const PdfStrings& strings) {
    return pdfText(std::string("security_") + wireText(security), strings);
}

QString AssuranceDisplay::pdfDegradedReason(const std::string& code, const PdfStrings& strings) {
    // The listed codes but "unknown" have texts of their own; anything else
    // reads as "unknown".
    const bool known = isRecognised(code);
    return pdfText("degraded_" + (known ? code : std::string("unknown")), strings);
}

} // namespace tw
