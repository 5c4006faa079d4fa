/*
 * Turns the facts of a notarisation record into the texts and links that the detail shows. The
 * functions keep no state: the time and the configured provider name come in as arguments, while
 * translations, credit prices and the gateway base are read from other modules.
 */
#include "features/security/presentation/detail/DetailRules.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/i18n/Translator.h"
#include "features/security/presentation/hub/records/HubRules.h"
#include "features/security/presentation/providers/CreditCost.h"

#include <QDateTime>

namespace tw {

QString draftCountdownText(const NotarisationModel& record, std::int64_t nowMs) {
    const DraftCountdown left = draftCountdown(record, nowMs);
    if (left.expired) return translate("ui.notarisation_bundle_detail.compte_a_rebours_expire_suppression");
    return translate("ui.notarisation_bundle_detail.temps_restant_avant_destruction_h",
                     {{QStringLiteral("hours"), QString::number(left.hours)},
                      {QStringLiteral("minutes"), QString::number(left.minutes)}});
}

QString anchoringCostText(std::int64_t fileSize) {
    return creditsText(creditCostForBytes(fileSize)) + QStringLiteral(" TWK");
}

// Rounds for display only: 0.126 becomes "0.13", while the comparison of balance and cost uses the
// unrounded numbers.
QString creditsText(double credits) { return QString::number(credits, 'f', 2); }

QString timestampDateText(const std::optional<std::string>& timestampedAt) {
    if (!timestampedAt) return {};
    const QString stored = QString::fromStdString(*timestampedAt);
    QDateTime moment = QDateTime::fromString(stored, Qt::ISODateWithMs);
    if (!moment.isValid()) return stored;
    // The offset in the text is applied here: a time of 01:30 with offset +02:00 becomes 23:30 UTC
    // of the day before.
    moment = moment.toUTC();
    return moment.toString(QStringLiteral("dd/MM/")) + QString::number(moment.date().year()) +
           moment.toString(QStringLiteral(" HH:mm")) + QStringLiteral(" UTC");
}

bool isQualifiedTimestamp(const std::optional<std::string>& tsaProvider, const std::string& qualifiedName) {
    // find() looks anywhere in the text and respects case: with the setting "QTSP", the provider
    // "QTSP unit 2" qualifies and "qtsp unit 2" does not.
    return !qualifiedName.empty() && tsaProvider && tsaProvider->find(qualifiedName) != std::string::npos;
}

QString timestampProviderLine(const std::optional<std::string>& tsaProvider) {
    if (tsaProvider && !tsaProvider->empty()) return QString::fromStdString(*tsaProvider);
    return translate("ui.notarisation_bundle_detail.fournisseur_inconnu");
}

QString publicTransactionLink(const std::string& txid) {
    return QString::fromStdString(arweaveGatewayBase() + txid);
}

QString timestampTokenFileName(const std::string& fileHash) {
    // A hash shorter than 8 characters is used whole, as substr() stops at the end.
    return QStringLiteral("tarnwick_") + QString::fromStdString(fileHash.substr(0, 8)) + QStringLiteral(".tsr");
}

} // namespace tw
