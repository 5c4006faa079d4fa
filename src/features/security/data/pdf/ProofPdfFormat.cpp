/*
 * Turns raw proof values (moments, JSON numbers, hex strings) into the text shown to a reader,
 * with wording taken from the PdfStrings passed in. Nothing is kept between calls, so the
 * functions can be called in any order. The time functions all end in one shared date layout and
 * differ in the zone suffix they add. Values that are absent or cannot be read mostly become a
 * dash instead of an error.
 */
#include "features/security/data/pdf/ProofPdfFormat.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/pdf/PdfStrings.h"
#include "features/security/data/pqc/PqcService.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace tw {

QString ProofPdfFormat::two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

// Prints the clock fields as the moment holds them, without converting zones; callers convert
// first and add the zone suffix.
QString ProofPdfFormat::date(const QDateTime& moment, const PdfStrings& strings) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    return strings.t(QStringLiteral("common.date_time"),
                     {{QStringLiteral("date"), QStringLiteral("%1/%2/%3").arg(two(d.day()), two(d.month()),
                                                                              QString::number(d.year()))},
                      {QStringLiteral("time"),
                       QStringLiteral("%1:%2:%3").arg(two(t.hour()), two(t.minute()), two(t.second()))}});
}

QString ProofPdfFormat::dateTime(const QDateTime& moment, const PdfStrings& strings) {
    if (moment.timeSpec() == Qt::UTC) return date(moment, strings) + QStringLiteral(" UTC");
    return date(moment, strings) + QStringLiteral(" (") + utcOffset(moment.offsetFromUtc()) + QLatin1Char(')');
}

// The sign comes from the raw seconds because minutes is already absolute: -12600 gives 210
// minutes and so UTC-03:30.
QString ProofPdfFormat::utcOffset(int offsetSeconds) {
    const int minutes = std::abs(offsetSeconds / 60);
    const QChar sign = offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    return QStringLiteral("UTC") + sign + two(minutes / 60) + QLatin1Char(':') + two(minutes % 60);
}

QString ProofPdfFormat::captureTime(const std::optional<QString>& iso, const PdfStrings& strings) {
    if (!iso || iso->isEmpty()) return QStringLiteral("-");
    const QDateTime parsed = QDateTime::fromString(*iso, Qt::ISODateWithMs);
    // Text that does not parse as ISO is shown unchanged, so the recorded value is not lost.
    if (!parsed.isValid()) return *iso;
    // ISO text with a Z or an offset is converted to UTC: 10:00:00+02:00 prints as 08:00:00 UTC.
    // Without either, Qt parses it as local time, and it is labelled as device time because its
    // zone is unknown.
    if (parsed.timeSpec() != Qt::LocalTime) return date(parsed.toUTC(), strings) + QStringLiteral(" UTC");
    return date(parsed, strings) + QStringLiteral(" (") + strings.t(QStringLiteral("common.device_local_time")) +
           QLatin1Char(')');
}

std::optional<double> ProofPdfFormat::number(const nlohmann::ordered_json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    bool ok = false;
    const double parsed = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed)) return std::nullopt;
    return parsed;
}

QString ProofPdfFormat::coordinate(const nlohmann::ordered_json& value) {
    const auto n = number(value);
    return n ? QString::number(*n, 'f', 6) + QChar(0x00B0) : QStringLiteral("-");
}

QString ProofPdfFormat::meters(const nlohmann::ordered_json& value) {
    const auto n = number(value);
    return n ? QString::number(*n, 'f', 1) + QStringLiteral(" m") : QStringLiteral("-");
}

QStringList ProofPdfFormat::splitParts(const QString& text) {
    if (text.isEmpty()) return {};
    // Rounds up so the first part takes the odd character: 5 splits into 3 and 2, and a single
    // character yields one part.
    const qsizetype first = (text.size() + 1) / 2;
    QStringList parts{text.left(first)};
    if (text.size() > first) parts << text.mid(first);
    return parts;
}

QString ProofPdfFormat::publicKeyFingerprint(const QString& publicKeyHex) {
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9a-fA-F]{2})+$"));
    if (!hex.match(publicKeyHex).hasMatch()) return QStringLiteral("-");
    const auto bytes = hexDecode(publicKeyHex.toLower().toStdString());
    if (!bytes) return QStringLiteral("-");
    // Hashes the decoded bytes, not the hex text, so letter case does not change the fingerprint.
    const Sha256Digest digest = sha256(*bytes);
    return QString::fromStdString(hexEncode(digest.data(), digest.size()));
}

QStringList ProofPdfFormat::blockchainPqcEntries(const std::optional<std::string>& algorithm,
                                                 const QString& publicKeyHex, const QString& signatureHex,
                                                 const PdfStrings& strings) {
    const QString name = QString::fromStdString(PqcService::displayName(algorithm));
    auto entry = [&](const char* key, qsizetype hexLength) {
        // Two hex digits make one byte, so 128 digits are reported as 64.
        const QString size = strings.t(QStringLiteral("common.bytes"), {{QStringLiteral("count"), static_cast<qlonglong>(hexLength / 2)}});
        return strings.t(QLatin1String(key), {{QStringLiteral("algorithm"), name}, {QStringLiteral("size"), size}});
    };
    return {entry("format.pqc_signature_entry", signatureHex.size()), entry("format.pqc_key_entry", publicKeyHex.size())};
}

QString ProofPdfFormat::cacheFileName(const QString& fileHash, const QString& language) {
    // The language is in the name so that translations of one proof do not overwrite each other.
    return QStringLiteral("pdf_cache_v4_") + language + QLatin1Char('_') + fileHash + QStringLiteral(".pdf");
}

} // namespace tw
