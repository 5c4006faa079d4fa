#pragma once

#include "features/security/data/notarise/AssuranceLevel.h"

#include <QString>

#include <array>
#include <optional>
#include <string>

namespace tw {

struct NotarisationModel;
class PdfStrings;

// What a proof record says about its assurance, condensed for the badge,
// the proof PDF and the container export.
struct AssuranceDisplay {
    // Degradation codes recognised, in this order.
    static constexpr std::array<const char*, 7> kDegradedCodes = {
        "hardware_attestation_unsupported", "no_capture", "location_mocked", "nonce_unavailable",
        "hardware_attestation_failed",      "server_rejected", "unknown"};

    std::optional<AssuranceLevel> level;          // none until anchored
    SecurityLevel security = SecurityLevel::none; // none unless N2 or N3
    std::optional<std::string> platform;          // of the public seal
    std::optional<std::string> envelopeSha256;    // of the public seal
    std::optional<std::string> degradedReason;    // N1 with a seal only

    static AssuranceDisplay of(const NotarisationModel& record);

    // Translation keys of the screen.
    std::string titleKey() const;
    std::string descriptionKey() const;
    std::string securityKey() const;
    std::string platformKey() const;
    std::optional<std::string> degradedKey() const;

    // Texts of the proof PDF.
    static QString pdfLevelTitle(AssuranceLevel level, const PdfStrings& strings);
    static QString pdfLevelDescription(AssuranceLevel level, const PdfStrings& strings);
    static QString pdfSecurityLevel(SecurityLevel security, const PdfStrings& strings);
    static QString pdfDegradedReason(const std::string& code, const PdfStrings& strings);

    bool operator==(const AssuranceDisplay&) const = default;
};

} // namespace tw
