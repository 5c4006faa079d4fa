/*
 * Turns the raw values of a record into the texts and flags shown for a proof, such as countdown,
 * cost, badge and provider. The functions keep no state between calls: the current time and the
 * list of qualified names come in as arguments.
 */
#include "features/security/presentation/detail/rules/DetailRules.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/i18n/Translator.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/presentation/hub/records/HubRules.h"
#include "features/security/presentation/providers/CreditCost.h"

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

// Fixed notation, so 2.5 gives "2.50". QString::number ignores the locale, which keeps the decimal
// sign a point in every language.
QString creditsText(double credits) { return QString::number(credits, 'f', 2); }

TimestampBadgeFacts timestampBadgeFacts(const NotarisationModel& record, const std::string& qualifiedNames) {
    const TimestampCheck check = checkTimestampToken(record);
    TimestampBadgeFacts facts;
    facts.mismatch = check.mismatch();
    // mismatch has to be set before this return: a token that stamps something else leaves here,
    // not qualified and with no date.
    if (!check.matches()) return facts;
    facts.qualified = isQualifiedTsaLabel(record.tsaProvider.value_or(std::string()), qualifiedNames);
    if (check.genTimeSeconds) facts.date = QString::fromStdString(utcDateTimeText(*check.genTimeSeconds));
    return facts;
}

QString timestampProviderLine(const std::optional<std::string>& tsaProvider) {
    if (tsaProvider && !tsaProvider->empty()) return QString::fromStdString(*tsaProvider);
    return translate("ui.notarisation_bundle_detail.fournisseur_inconnu");
}

QString publicTransactionLink(const std::string& txid) {
    return QString::fromStdString(arweaveGatewayBase() + txid);
}

QString timestampTokenFileName(const std::string& fileHash) {
    // substr shortens the count to what is there, so a hash of fewer than 8 characters is used
    // whole.
    return QStringLiteral("tarnwick_") + QString::fromStdString(fileHash.substr(0, 8)) + QStringLiteral(".tsr");
}

} // namespace tw
