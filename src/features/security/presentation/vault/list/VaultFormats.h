#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

// Texts both vault layouts show. The decimal point is a point whatever the language.
QString vaultFileSize(std::int64_t bytes);       // 1023 B, 1.0 Ko, 1024.0 Ko, 1.0 Mo
QString vaultDateText(std::int64_t epochMs);     // local "yyyy-MM-dd HH:mm"
QString vaultShortHash(const std::string& fileHash); // first 10 characters
QString vaultShortKey(const std::string& hexKey);    // first 16, "…", last 8
// Whole up to `keep` characters; longer ones cut to `keep` followed by `ellipsis`.
QString vaultShortSignature(const std::string& signature, int keep, const QString& ellipsis);

// The search text trimmed and in lower case.
QString vaultSearchQuery(const QString& text);
// Records whose title or description holds the query, in their given order.
std::vector<NotarisationModel> vaultSearch(const std::vector<NotarisationModel>& records, const QString& query);

} // namespace tw
