#pragma once

#include "features/security/data/NotarisationModel.h"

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

// "dd/MM/yyyy HH:mm UTC" of an ISO-8601 date-time; empty for none; a text
// that does not parse is returned as it is.
QString timestampDateText(const std::optional<std::string>& timestampedAt);

// A time-stamp is qualified when its provider names the configured qualified
// provider. An empty setting qualifies nothing (every text contains "").
bool isQualifiedTimestamp(const std::optional<std::string>& tsaProvider, const std::string& qualifiedName);
// The provider line of the badge: the token's own provider, else the
// translated "unknown provider", never the configured qualified name.
QString timestampProviderLine(const std::optional<std::string>& tsaProvider);

// The public link of a transaction: the gateway base followed by the id.
QString publicTransactionLink(const std::string& txid);

// "tarnwick_", the first 8 characters of the fileHash, ".tsr".
QString timestampTokenFileName(const std::string& fileHash);

} // namespace tw
