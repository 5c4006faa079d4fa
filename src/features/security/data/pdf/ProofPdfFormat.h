#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tw {

class PdfStrings;

// How the values of the proof certificate are written: dates with their
// zone, offsets, coordinates, metres, halves of long keys, the public key's
// fingerprint, the post-quantum lines of the archive tree, and the name of
// the cached PDF. Static, side-effect free, never throws on its inputs.
struct ProofPdfFormat {
    // `common.date_time` of the fields as they are, then " UTC" for a UTC
    // date-time, else " (UTC±hh:mm)".
    static QString dateTime(const QDateTime& moment, const PdfStrings& strings);
    static QString utcOffset(int offsetSeconds);
    // "-" for nothing; the text itself when it is no ISO-8601 date-time.
    static QString captureTime(const std::optional<QString>& iso, const PdfStrings& strings);
    // Six decimals and "°", or "-" when the value is no number.
    static QString coordinate(const nlohmann::ordered_json& value);
    // One decimal and " m", or "-".
    static QString meters(const nlohmann::ordered_json& value);
    // At most two halves, the first one the longer.
    static QStringList splitParts(const QString& text);
    // SHA-256 of the key's bytes in lower-case hex, or "-" when it is no hex.
    static QString publicKeyFingerprint(const QString& publicKeyHex);
    // The signature line, then the key line of the archive tree.
    static QStringList blockchainPqcEntries(const std::optional<std::string>& algorithm, const QString& publicKeyHex,
                                           const QString& signatureHex, const PdfStrings& strings);
    static QString cacheFileName(const QString& fileHash, const QString& language);

    static QString date(const QDateTime& moment, const PdfStrings& strings);
    static QString two(int n);
    static std::optional<double> number(const nlohmann::ordered_json& value);
};

} // namespace tw
