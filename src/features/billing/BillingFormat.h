#pragma once

#include "core/format/Decimal.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tw {

// A credit count inside a message: without decimals when whole, otherwise
// the shortest decimal that reads back as the same double ("2.5").
QString creditCount(double value);

// The storage figures of the balance card.
struct StorageFigures {
    std::int64_t limitBytes = 0; // the limit counted with: 5 GiB when the profile's is below 1
    QString usedMb;              // MiB used, 1 decimal
    QString limitText;           // "5 Go", "1.5 Go", "500 Mo"
    double fraction = 0;         // used / limit, within 0..1
};
StorageFigures storageFigures(std::int64_t usedBytes, std::int64_t limitBytes);

// "dd/MM/yyyy" and "dd/MM/yyyy HH:mm" of an epoch-millisecond instant, in local time.
QString billingDate(std::int64_t epochMs);
QString billingDateTime(std::int64_t epochMs);

// An instant as a short date with abbreviated month in the language's own
// order (the "yMMMd" form), for the ten languages of the application.
QString shortMonthDate(const QDateTime& instant, const QString& language);

// Subscription references: whole up to 10 characters, else the first 10 and "...".
QString shortReference(const std::optional<std::string>& subscriptionId);

// The quote request e-mail: mailto:<address>?subject=…&body=…, each value
// percent-encoded as a URI component (everything but ASCII letters, digits
// and - _ . ! ~ * ' ( ) as %XX of its UTF-8 bytes).
QString encodeUriComponent(const QString& text);
QString quoteRequestMailto(const QString& supportAddress);
// The address the quote e-mail goes to: TARNWICK_SUPPORT_EMAIL of the
// deployment's .env, else the build's default.
QString supportAddress();

} // namespace tw
