/*
 * Pins the text that ProofPdfFormat produces for a proof document: dates with their zone, capture
 * times, coordinates, lengths, key fingerprints, signature lines and cache file names. Expected
 * dates are built from the same English catalogue that is passed to the formatter, so the checks
 * cover the values put into a phrase and not its wording. Missing or unusable input mostly has to
 * come out as a plain "-".
 */
#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/pdf/ProofPdfFormat.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// The function static loads the catalogue on the first call and keeps it alive for the rest of the
// run.
const PdfStrings& en() {
    static const PdfDocumentLocale locale = PdfDocumentLocale::load(QStringLiteral("en"));
    return locale.strings();
}

QString dateTimeText(const QString& date, const QString& time) {
    return en().t(QStringLiteral("common.date_time"), {{QStringLiteral("date"), date}, {QStringLiteral("time"), time}});
}

TEST(ProofPdfFormat, DatesCarryTheirZone) {
    const QDateTime utc(QDate(2025, 3, 5), QTime(9, 4, 7), Qt::UTC);
    EXPECT_EQ(ProofPdfFormat::dateTime(utc, en()), dateTimeText("05/03/2025", "09:04:07") + " UTC");
    // A fixed offset of 7200 seconds keeps its own clock reading: 11:04:07 is printed as it stands
    // with +02:00, not turned into 09:04:07 UTC.
    const QDateTime twoAhead(QDate(2025, 3, 5), QTime(11, 4, 7), QTimeZone(7200));
    EXPECT_EQ(ProofPdfFormat::dateTime(twoAhead, en()), dateTimeText("05/03/2025", "11:04:07") + " (UTC+02:00)");
    // The year is not padded.
    EXPECT_EQ(ProofPdfFormat::dateTime(QDateTime(QDate(987, 1, 2), QTime(3, 4, 5), Qt::UTC), en()),
              dateTimeText("02/01/987", "03:04:05") + " UTC");

    EXPECT_EQ(ProofPdfFormat::utcOffset(0), "UTC+00:00");
    EXPECT_EQ(ProofPdfFormat::utcOffset(3600), "UTC+01:00");
    // -330 * 60 is -19800 seconds, five and a half hours behind. The sign stands once in front and
    // the minutes stay positive.
    EXPECT_EQ(ProofPdfFormat::utcOffset(-330 * 60), "UTC-05:30");
    EXPECT_EQ(ProofPdfFormat::utcOffset(-(3 * 3600 + 1800)), "UTC-03:30");
}

TEST(ProofPdfFormat, CaptureTimes) {
    EXPECT_EQ(ProofPdfFormat::captureTime(std::nullopt, en()), "-");
    EXPECT_EQ(ProofPdfFormat::captureTime(QString(), en()), "-");
    // Text that is no date is passed through unchanged, so the reader still sees what was
    // recorded.
    EXPECT_EQ(ProofPdfFormat::captureTime(QStringLiteral("yesterday noon"), en()), "yesterday noon");
    // Unlike dateTime, a capture time with an offset is converted: 10:04:07 at +01:00 becomes
    // 09:04:07 UTC.
    EXPECT_EQ(ProofPdfFormat::captureTime(QStringLiteral("2025-03-05T10:04:07+01:00"), en()),
              dateTimeText("05/03/2025", "09:04:07") + " UTC");
    EXPECT_EQ(ProofPdfFormat::captureTime(QStringLiteral("2025-03-05T09:04:07.250Z"), en()),
              dateTimeText("05/03/2025", "09:04:07") + " UTC");
    // With no zone in the text there is nothing to convert from, so the clock reading stays and is
    // labelled as the device's local time.
    EXPECT_EQ(ProofPdfFormat::captureTime(QStringLiteral("2025-03-05T09:04:07"), en()),
              dateTimeText("05/03/2025", "09:04:07") + " (" + en().t(QStringLiteral("common.device_local_time")) + ")");
}

TEST(ProofPdfFormat, NumbersCoordinatesAndMetres) {
    // Numbers may arrive as JSON numbers or as text with spaces around it. A boolean, null, an
    // array or a word gives "-".
    const std::pair<Json, const char*> coordinates[] = {
        {48.8566, "48.856600°"}, {"2.35", "2.350000°"}, {" -0.5 ", "-0.500000°"}, {true, "-"},
        {"north", "-"},          {nullptr, "-"},        {Json::array({1}), "-"}, {3, "3.000000°"}};
    for (const auto& [value, text] : coordinates) EXPECT_EQ(ProofPdfFormat::coordinate(value), QString::fromUtf8(text)) << value;
    EXPECT_EQ(ProofPdfFormat::meters(35), "35.0 m");
    EXPECT_EQ(ProofPdfFormat::meters(Json()), "-");
    EXPECT_EQ(ProofPdfFormat::meters("4.56"), "4.6 m");
}

TEST(ProofPdfFormat, HalvesFingerprintsAndTreeLines) {
    EXPECT_TRUE(ProofPdfFormat::splitParts(QString()).isEmpty());
    // An odd length puts the extra character in the first half: five characters split into three
    // and two.
    EXPECT_EQ(ProofPdfFormat::splitParts(QStringLiteral("abcde")), QStringList({"abc", "de"}));
    EXPECT_EQ(ProofPdfFormat::splitParts(QStringLiteral("a")), QStringList({"a"}));
    const QStringList key = ProofPdfFormat::splitParts(QString(5184, QLatin1Char('a')));
    ASSERT_EQ(key.size(), 2);
    EXPECT_EQ(key[0].size(), 2592);
    EXPECT_EQ(key[1].size(), 2592);

    EXPECT_EQ(ProofPdfFormat::publicKeyFingerprint(QString()), "-");
    // An odd number of digits, like a character outside hexadecimal, gives no bytes to hash.
    EXPECT_EQ(ProofPdfFormat::publicKeyFingerprint(QStringLiteral("abc")), "-");
    EXPECT_EQ(ProofPdfFormat::publicKeyFingerprint(QStringLiteral("zz")), "-");
    // SHA-256 of the three bytes "abc".
    EXPECT_EQ(ProofPdfFormat::publicKeyFingerprint(QStringLiteral("616263")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ProofPdfFormat::publicKeyFingerprint(QStringLiteral("ABCDEF")),
              ProofPdfFormat::publicKeyFingerprint(QStringLiteral("abcdef")));

    // The byte counts are half the hex lengths: 9254 / 2 = 4627 for the signature and 5184 / 2 =
    // 2592 for the key. The key is passed first, but the signature line comes first in the result.
    const QStringList lines = ProofPdfFormat::blockchainPqcEntries(std::string("ML-DSA-87"), QString(5184, QLatin1Char('a')),
                                                                   QString(9254, QLatin1Char('b')), en());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("[PQ-SIG]")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("4627 bytes")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("[PQ-KEY]")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("2592 bytes")) << lines[1].toStdString();

    const QString hash(64, QLatin1Char('0'));
    // The language is part of the name, so the same proof in two languages gets two cache files.
    EXPECT_EQ(ProofPdfFormat::cacheFileName(hash, QStringLiteral("fr")), "pdf_cache_v4_fr_" + hash + ".pdf");
    EXPECT_TRUE(ProofPdfFormat::cacheFileName(hash, QStringLiteral("ar")).startsWith("pdf_cache_v4_ar_"));
}

} // namespace
} // namespace tw
