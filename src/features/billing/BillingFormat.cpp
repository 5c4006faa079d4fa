/*
 * Turns raw billing values (credit and byte counts, epoch milliseconds, identifiers) into display
 * text, and builds the quote request e-mail link. The functions keep no state between calls; the
 * dates depend on the machine's time zone and supportAddress() on the deployment settings. The
 * storage figures first settle which limit counts, then derive the limit's text and the filled
 * fraction from it, so the two agree. The mail link passes its subject and body through
 * encodeUriComponent(), while its address comes in from the caller.
 */
#include "features/billing/BillingFormat.h"

#include "core/config/Environment.h"

#include <QLocale>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#ifndef TARNWICK_DEFAULT_SUPPORT_EMAIL
// A build that defines its own address keeps it; this one only fills the gap.
#define TARNWICK_DEFAULT_SUPPORT_EMAIL "support@tarnwick.app"
#endif

namespace tw {
namespace {

constexpr std::int64_t kMiB = 1048576;
constexpr std::int64_t kGiB = 1073741824;
constexpr std::int64_t kDefaultLimit = 5368709120;

// The zone is the machine's, so the calendar day can differ between machines: 0 reads as
// 01/01/1970 in Paris and 31/12/1969 in New York.
QDateTime localFromMs(std::int64_t epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs, QTimeZone::systemTimeZone());
}

} // namespace

QString creditCount(double value) {
    if (!std::isfinite(value)) return QString::number(value);
    // Fixed notation can run to more than 300 characters for the largest and the smallest doubles;
    // 400 leaves room for each finite value, sign included.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

StorageFigures storageFigures(std::int64_t usedBytes, std::int64_t limitBytes) {
    StorageFigures f;
    // The replacement also keeps the division for the fraction away from zero and from a negative
    // limit.
    f.limitBytes = limitBytes >= 1 ? limitBytes : kDefaultLimit;
    f.usedMb = formatFixed(static_cast<double>(usedBytes) / kMiB, 1);
    const double limitGiB = static_cast<double>(f.limitBytes) / kGiB;
    if (limitGiB >= 1) {
        // 5368709120 bytes are exactly 5 GiB and lose the decimal, 1610612736 give 1.5, and
        // 524288000 are below 1 GiB, so they take the other branch as 500 MiB.
        const bool whole = std::floor(limitGiB) == limitGiB;
        f.limitText = formatFixed(limitGiB, whole ? 0 : 1) + QStringLiteral(" Go");
    } else {
        f.limitText = formatFixed(static_cast<double>(f.limitBytes) / kMiB, 0) + QStringLiteral(" Mo");
    }
    // Usage above the limit is possible: 6 GiB of 5 would give 1.2 and is held to 1, while usedMb
    // still shows the real amount.
    f.fraction = std::clamp(static_cast<double>(usedBytes) / static_cast<double>(f.limitBytes), 0.0, 1.0);
    return f;
}

QString billingDate(std::int64_t epochMs) {
    return localFromMs(epochMs).toString(QStringLiteral("dd/MM/yyyy"));
}

QString billingDateTime(std::int64_t epochMs) {
    return localFromMs(epochMs).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString shortMonthDate(const QDateTime& instant, const QString& language) {
    // Qt has no date skeletons: the "yMMMd" pattern of each language, written out.
    struct Form {
        const char* language;
        const char* locale;
        const char* pattern;
    };
    // Text between single quotes is literal to Qt, which keeps the letters of 'de' from being read
    // as date fields.
    static const Form forms[] = {
        {"fr", "fr_FR", "d MMM yyyy"},          {"en", "en_US", "MMM d, yyyy"},
        {"es", "es_ES", "d MMM yyyy"},          {"pt", "pt_PT", "d 'de' MMM 'de' yyyy"},
        {"ru", "ru_RU", "d MMM yyyy 'г'."},     {"ar", "ar_EG", "d MMM yyyy"},
        {"zh", "zh_CN", "yyyy年M月d日"},         {"hi", "hi_IN", "d MMM yyyy"},
        {"bn", "bn_BD", "d MMM, yyyy"},         {"ur", "ur_PK", "d MMM، yyyy"},
    };
    const QDate date = instant.toLocalTime().date();
    for (const Form& f : forms) {
        // The match is exact, on the bare language code: "en" is found, but "en_US" falls through
        // to the French form below.
        if (language == QLatin1String(f.language)) {
            return QLocale(QString::fromLatin1(f.locale)).toString(date, QString::fromUtf8(f.pattern));
        }
    }
    return QLocale(QStringLiteral("fr_FR")).toString(date, QStringLiteral("d MMM yyyy"));
}

QString shortReference(const std::optional<std::string>& subscriptionId) {
    if (!subscriptionId) return QStringLiteral("N/A");
    const QString id = QString::fromStdString(*subscriptionId);
    // The dots come on top of the ten characters kept: "sub_12345678" becomes "sub_123456...".
    return id.size() <= 10 ? id : id.left(10) + QStringLiteral("...");
}

QString encodeUriComponent(const QString& text) {
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
    QString out;
    for (const char raw : text.toUtf8()) {
        // Plain char may be signed, which would make bytes from 0x80 up negative; unsigned, they
        // compare and print as 128 to 255.
        const auto c = static_cast<unsigned char>(raw);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           kept.contains(static_cast<char>(c));
        if (plain) {
            out += QLatin1Char(static_cast<char>(c));
        } else {
            // The width of 2 with '0' as fill keeps small bytes at two digits: a line feed gives
            // %0A, and "é", two bytes in UTF-8, gives %C3%A9.
            out += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

QString quoteRequestMailto(const QString& address) {
    const QString subject = QStringLiteral("Demande d'Offre Pro & Légal - Tarnwick");
    const QStringList lines = {
        QStringLiteral("Bonjour l'équipe Tarnwick,"),
        QString(),
        QStringLiteral("Je souhaite obtenir un devis personnalisé pour l'offre Pro & Légal."),
        QString(),
        QStringLiteral("Nom de l'organisation :"),
        QStringLiteral("Nombre estimé de dépôts par mois :"),
        QStringLiteral("Taille moyenne des fichiers :"),
        QStringLiteral("Coordonnées de contact :"),
    };
    // Encoding keeps the "&" of "Pro & Légal" as %26, where a bare one would end the subject and
    // start a new field.
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=") + encodeUriComponent(subject) +
           QStringLiteral("&body=") + encodeUriComponent(lines.join(QLatin1Char('\n')));
}

QString supportAddress() {
    std::optional<std::string> configured;
    try {
        configured = Environment::instance().get("TARNWICK_SUPPORT_EMAIL");
    } catch (const std::exception&) {
        // No deployment settings loaded (a screen shown on its own): the default.
    }
    // A setting that is present but empty counts as not set.
    if (configured && !configured->empty()) return QString::fromStdString(*configured);
    return QStringLiteral(TARNWICK_DEFAULT_SUPPORT_EMAIL);
}

} // namespace tw
