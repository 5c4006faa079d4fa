/*
 * Turns record values into the short texts of the vault, and prepares and runs the text search.
 * The functions keep no state, and vaultSearch expects a query that has been through
 * vaultSearchQuery.
 */
#include "features/security/presentation/vault/list/VaultFormats.h"

#include <QDateTime>

namespace tw {

// The unit is chosen before rounding: 1536 gives 1.5 Ko, and 1048575, one byte under the next
// unit, gives 1024.0 Ko.
QString vaultFileSize(std::int64_t bytes) {
    constexpr std::int64_t kKo = 1024;
    constexpr std::int64_t kMo = 1024 * 1024;
    if (bytes < kKo) return QString::number(bytes) + QStringLiteral(" B");
    // QString::number never uses the locale's separator.
    if (bytes < kMo) return QString::number(static_cast<double>(bytes) / kKo, 'f', 1) + QStringLiteral(" Ko");
    return QString::number(static_cast<double>(bytes) / kMo, 'f', 1) + QStringLiteral(" Mo");
}

QString vaultDateText(std::int64_t epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A hash shorter than 10 characters comes back whole, as substr stops at the end.
QString vaultShortHash(const std::string& fileHash) { return QString::fromStdString(fileHash.substr(0, 10)); }

QString vaultShortKey(const std::string& hexKey) {
    const QString key = QString::fromStdString(hexKey);
    // 24 is the 16 and 8 characters kept below, so a shorter key would have its two parts overlap.
    if (key.size() <= 24) return key;
    return key.left(16) + QChar(0x2026) + key.right(8);
}

QString vaultShortSignature(const std::string& signature, int keep, const QString& ellipsis) {
    const QString text = QString::fromStdString(signature);
    // keep counts the signature's characters alone; a cut text is longer than keep by the length
    // of the ellipsis.
    return text.size() <= keep ? text : text.left(keep) + ellipsis;
}

QString vaultSearchQuery(const QString& text) { return text.trimmed().toLower(); }

std::vector<NotarisationModel> vaultSearch(const std::vector<NotarisationModel>& records, const QString& query) {
    if (query.isEmpty()) return records;
    std::vector<NotarisationModel> found;
    for (const NotarisationModel& record : records) {
        // Only the record's texts are lowered here, so a query with a capital finds nothing.
        if (QString::fromStdString(record.title).toLower().contains(query) ||
            QString::fromStdString(record.description).toLower().contains(query))
            found.push_back(record);
    }
    return found;
}

} // namespace tw
