#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tw {

// What the proof tab derives from a record, apart from the widgets.

// The draft countdown, translated: the expired text, or the hours and
// minutes left before the 48 h clean-up deletes the draft.
QString draftCountdownText(const NotarisationModel& record, std::int64_t nowMs);

// The anchoring cost of `fileSize` bytes with two decimals and " TWK".
QString anchoringCostText(std::int64_t fileSize);
// A balance with two decimals.
QString creditsText(double credits);

// What the time-stamp badge says, on the certificate's rules: the date is
// the token's own time ("dd/mm/yyyy hh:mm:ss UTC"), only for a token that
// stamps this proof (empty otherwise); qualified needs such a token and a
// provider named by the comma-separated setting; mismatch: a token is there
// but stamps something else or is no token.
struct TimestampBadgeFacts {
    bool qualified = false;
    bool mismatch = false;
    QString date;
};
TimestampBadgeFacts timestampBadgeFacts(const NotarisationModel& record, const std::string& qualifiedNames);

// The provider line of the badge: the token's own provider, else the
// translated "unknown provider", never the configured qualified name.
QString timestampProviderLine(const std::optional<std::string>& tsaProvider);

// The public link of a transaction: the gateway base followed by the id.
QString publicTransactionLink(const std::string& txid);

// "tarnwick_", the first 8 characters of the fileHash, ".tsr".
QString timestampTokenFileName(const std::string& fileHash);

} // namespace tw
