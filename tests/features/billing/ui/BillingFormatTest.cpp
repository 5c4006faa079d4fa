/*
 * Pins down the text and number conversions that the billing and referral features show or decode,
 * by calling them directly with literal input and no widgets or network. Most cases sit in tables,
 * so a rule changes by editing a row, and the streamed values after each check name the row that
 * failed. The language loaded into the shared Translator instance is the one piece of state that
 * outlives a test here: tests that change it or depend on it load French themselves. The referral
 * part feeds JSON replies to the decoders and separates what falls back to a default from what
 * throws.
 */
#include "core/i18n/Translator.h"
#include "features/billing/BillingFormat.h"
#include "features/billing/screens/BillingScreen.h"
#include "features/referral/ReferralModels.h"
#include "features/file_management/data/StrictJson.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw {
namespace {

TEST(BillingNumbers, FixedDecimalsRoundHalfAwayFromZeroOnTheExactValue) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Two more rules sit in these rows: a result that rounds to zero loses its minus sign, so
    // -0.04 gives 0.0, and 1e21, which is beyond a 64-bit integer, must still come out in plain
    // digits without an exponent.
    const Case cases[] = {
        {-1.25, 1, "-1.3"},   {1.25, 1, "1.3"},     {-1.25, 2, "-1.25"},  {1.35, 1, "1.4"},  // 1.35 is stored above
        {2.5, 0, "3"},        {-2.5, 0, "-3"},      {0.5, 0, "1"},        {3.0, 0, "3"},
        {1.005, 2, "1.00"},   {2.675, 2, "2.67"},   {0.125, 2, "0.13"},   {10, 2, "10.00"},
        {9.995, 2, "9.99"},   {9.9951, 2, "10.00"}, {999.95, 1, "1000.0"}, {0.05, 1, "0.1"},
        {-0.04, 1, "0.0"},    {0, 2, "0.00"},       {-0.0, 1, "0.0"},     {1234567.891, 2, "1234567.89"},
        {1e21, 0, "1000000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.decimals).toStdString(), c.text) << c.value << " with " << c.decimals;
    }
}

TEST(BillingNumbers, TheDecimalPointStaysAPointInEveryLanguage) {
    // Goes through the whole language list because a locale-aware formatter would give a comma or
    // a thousands separator in some of them; 1234.5 must read 1234.50 in each one.
    for (const char* code : Translator::kSupportedLanguages) {
        Translator::instance().load(QString::fromLatin1(code));
        EXPECT_EQ(formatFixed(1234.5, 2), QStringLiteral("1234.50")) << code;
        EXPECT_EQ(creditCount(2.5), QStringLiteral("2.5")) << code;
    }
    // The translator is one shared instance, so without this the tests that run afterwards in the
    // same process would find the last language of the list loaded.
    Translator::instance().load(QStringLiteral("fr"));
}

TEST(BillingNumbers, CreditCountsAreWholeOrTheShortestDecimalThatReadsBack) {
    // Shortest means the fewest digits that parse back to the same double: 0.1 stays 0.1, while a
    // third needs sixteen digits. Large and small values, such as 1e20 and 0.0001, must not switch
    // to exponent notation.
    const std::pair<double, const char*> cases[] = {
        {5.0, "5"}, {2.5, "2.5"}, {0.1, "0.1"}, {3, "3"}, {1.0 / 3, "0.3333333333333333"}, {1e20, "100000000000000000000"},
        {0.0001, "0.0001"}, {12.75, "12.75"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(creditCount(value).toStdString(), text) << value;
}

// A limit of zero or less stands for the default of 5 GiB, in the text and in the byte count
// alike. Any positive limit is kept as it is, even 1 byte, which is displayed as 0 Mo because it
// rounds down to nothing.
TEST(BillingNumbers, StorageFiguresAndTheLimitBelowOneByte) {
    struct Case {
        std::int64_t used;
        std::int64_t limit;
        const char* usedMb;
        const char* limitText;
        std::int64_t countedLimit;
        double fraction;
    };
    // Units are binary: 1572864 bytes divided by 1048576 is 1.5. Limits from this size up are
    // written in Go, as in 1.5 Go, and the 500 MiB row below it in Mo.
    const std::int64_t gib = 1073741824;
    const Case cases[] = {
        {0, 0, "0.0", "5 Go", 5 * gib, 0},
        {0, -7, "0.0", "5 Go", 5 * gib, 0},
        {1572864, 5 * gib, "1.5", "5 Go", 5 * gib, 1572864.0 / (5.0 * gib)},
        {0, gib + gib / 2, "0.0", "1.5 Go", gib + gib / 2, 0},
        {0, 500 * 1048576LL, "0.0", "500 Mo", 500 * 1048576LL, 0},
        {0, 1, "0.0", "0 Mo", 1, 0},
        {7 * gib, 5 * gib, "7168.0", "5 Go", 5 * gib, 1.0},
        {104857, 5 * gib, "0.1", "5 Go", 5 * gib, 104857.0 / (5.0 * gib)},
    };
    for (const Case& c : cases) {
        // Use above the limit keeps its true figure in the text but the fraction stops at 1: 7 GiB
        // used of 5 gives 7168.0 and 1.0, not 1.4.
        const StorageFigures f = storageFigures(c.used, c.limit);
        EXPECT_EQ(f.usedMb.toStdString(), c.usedMb) << c.used << "/" << c.limit;
        EXPECT_EQ(f.limitText.toStdString(), c.limitText) << c.limit;
        EXPECT_EQ(f.limitBytes, c.countedLimit) << c.limit;
        EXPECT_DOUBLE_EQ(f.fraction, c.fraction) << c.used << "/" << c.limit;
    }
}

// Ten characters is the longest reference shown whole. The eleventh makes the text fall back to
// the first ten followed by three dots, and a missing reference becomes N/A.
TEST(BillingNumbers, SubscriptionReferencesAreShortened) {
    EXPECT_EQ(shortReference(std::string("sub_123456")), QStringLiteral("sub_123456"));
    EXPECT_EQ(shortReference(std::string("sub_1234567")), QStringLiteral("sub_123456..."));
    EXPECT_EQ(shortReference(std::nullopt), QStringLiteral("N/A"));
}

TEST(BillingQuote, TheMailtoAddressIsEncodedAsAUriComponent) {
    // The characters left alone are letters, digits and - _ . ! ~ * ' ( ), as in JavaScript's
    // encodeURIComponent. Everything else is escaped per UTF-8 byte, so the single letter é
    // becomes the two escapes %C3%A9.
    EXPECT_EQ(encodeUriComponent(QStringLiteral("a-z_A.Z!0~9*'() &+/=?#%é\n")),
              QStringLiteral("a-z_A.Z!0~9*'()%20%26%2B%2F%3D%3F%23%25%C3%A9%0A"));
    // The ampersand inside the subject and body has to be %26: left bare, it would end the
    // parameter and cut the text short. Line breaks travel as %0A, and apostrophes stay as they
    // are.
    EXPECT_EQ(quoteRequestMailto(QStringLiteral("devis@example.com")),
              QStringLiteral("mailto:devis@example.com?subject=Demande%20d'Offre%20Pro%20%26%20L%C3%A9gal%20-%20Tarnwick"
                             "&body=Bonjour%20l'%C3%A9quipe%20Tarnwick%2C%0A%0AJe%20souhaite%20obtenir%20un%20devis%20"
                             "personnalis%C3%A9%20pour%20l'offre%20Pro%20%26%20L%C3%A9gal.%0A%0ANom%20de%20l'organisation%20%3A"
                             "%0ANombre%20estim%C3%A9%20de%20d%C3%A9p%C3%B4ts%20par%20mois%20%3A%0ATaille%20moyenne%20des%20"
                             "fichiers%20%3A%0ACoordonn%C3%A9es%20de%20contact%20%3A"));
}

TEST(BillingDates, ShortMonthDatesFollowEachLanguage) {
    // Noon in the system's own time zone keeps the local calendar day at 9 March on whatever
    // machine runs the test; an instant fixed in UTC could fall on the day before or after.
    const QDateTime instant(QDate(2027, 3, 9), QTime(12, 0), QTimeZone::systemTimeZone());
    EXPECT_EQ(shortMonthDate(instant, QStringLiteral("fr")), QStringLiteral("9 mars 2027"));
    EXPECT_EQ(shortMonthDate(instant, QStringLiteral("en")), QStringLiteral("Mar 9, 2027"));
    EXPECT_EQ(shortMonthDate(instant, QStringLiteral("zh")), QStringLiteral("2027年3月9日"));
    for (const char* code : Translator::kSupportedLanguages) {
        const QString text = shortMonthDate(instant, QString::fromLatin1(code));
        EXPECT_FALSE(text.isEmpty()) << code;
        // Neither the day 9 nor the year 2027 contains the digits 03, so a match could come only
        // from a zero-padded month.
        EXPECT_FALSE(text.contains(QLatin1String("03"))) << code << ": the month is a name, not a number";
    }
}

// Codes are matched exactly and with case, so PROMO_INVALID is as unknown as promo_unknown_kind.
// Unknown and empty codes share the general checkout message, so a new backend code still gives
// the user some text.
TEST(BillingMessages, CheckoutErrorCodesHaveTheirMessages) {
    Translator::instance().load(QStringLiteral("fr"));
    const std::pair<const char*, const char*> cases[] = {
        {"promo_invalid", "ui.billing_screen.erreur_promo_invalid"},
        {"promo_already_used", "ui.billing_screen.erreur_promo_already_used"},
        {"promo_exhausted", "ui.billing_screen.erreur_promo_exhausted"},
        {"affiliate_own_code", "ui.billing_screen.erreur_affiliate_own_code"},
        {"affiliate_referral_conflict", "ui.billing_screen.erreur_affiliate_referral_conflict"},
        {"checkout_failed", "ui.billing_screen.erreur_lors_du_lancement_de"},
        {"promo_unknown_kind", "ui.billing_screen.erreur_lors_du_lancement_de"},
        {"", "ui.billing_screen.erreur_lors_du_lancement_de"},
        {"PROMO_INVALID", "ui.billing_screen.erreur_lors_du_lancement_de"},
    };
    for (const auto& [code, key] : cases) {
        const QString text = translate(QString::fromLatin1(key));
        // Guards the comparison that follows: if the translation were missing, both sides could be
        // the same bare key and the check would pass without proving anything.
        ASSERT_NE(text, QString::fromLatin1(key)) << key << " has no French text";
        EXPECT_EQ(checkoutErrorMessage(code), text) << code;
    }
}

// ---- referral answers

TEST(ReferralDecoding, SummaryFieldsAndTheirFailures) {
    // Numbers with a fraction are cut, not rounded: 3.7 referrals count as 3, and the limit loses
    // its last 0.9 ms. An absent count, here pendingReferrals, reads as 0.
    const auto s = ReferralSummary::fromJson(nlohmann::json::parse(
        R"({"code":"AB12","canApplyUntil":1700000000123.9,"freeCreditsEligible":false,"ineligibleReason":"phone_reused",
            "shareUrl":"https://x/r/AB12","rewardedReferrals":3.7,"appliedCode":"true","activated":true})"));
    EXPECT_EQ(s.code, "AB12");
    ASSERT_TRUE(s.canApplyUntil);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(s.canApplyUntil->time_since_epoch()).count(), 1700000000123);
    EXPECT_EQ(s.freeCreditsEligible, std::optional<bool>(false));
    EXPECT_EQ(s.rewardedReferrals, 3);
    EXPECT_EQ(s.pendingReferrals, 0);
    EXPECT_FALSE(s.appliedCode) << "only the boolean true counts";
    EXPECT_TRUE(s.activated);

    // A limit of the wrong type is treated as absent instead of failing the whole summary, and
    // without a limit no moment allows a code, not even the epoch.
    const auto noDate = ReferralSummary::fromJson(nlohmann::json::parse(R"({"code":"X","canApplyUntil":"1700000000000"})"));
    EXPECT_FALSE(noDate.canApplyUntil) << "digits as text give none";
    EXPECT_FALSE(noDate.canApplyAt(std::chrono::system_clock::time_point{}));

    // The code is the one required member and must be text. Other members may be missing, but a
    // wrong type in the ones listed here throws, as does a date too large to represent, such as
    // 1e300, or a reply that is not an object.
    const char* failing[] = {
        R"({})", R"({"code":null})", R"({"code":7})", R"({"code":"X","freeCreditsEligible":"yes"})",
        R"({"code":"X","shareUrl":3})", R"({"code":"X","rewardedReferrals":"3"})", R"({"code":"X","referralStatus":1})",
        R"({"code":"X","canApplyUntil":1e300})", R"([])",
    };
    for (const char* body : failing) {
        EXPECT_THROW(ReferralSummary::fromJson(nlohmann::json::parse(body)), std::exception) << body;
    }
}

TEST(ReferralDecoding, CanApplyIsStrictlyBeforeTheLimit) {
    ReferralSummary s;
    const auto limit = std::chrono::system_clock::time_point(std::chrono::milliseconds(1000));
    s.canApplyUntil = limit;
    // With the limit at 1000 ms, 999 ms is still in time and 1000 ms is already too late.
    EXPECT_TRUE(s.canApplyAt(limit - std::chrono::milliseconds(1)));
    EXPECT_FALSE(s.canApplyAt(limit));
}

TEST(ReferralDecoding, ApplyAnswers) {
    using O = ReferralApplyOutcome;
    struct Case {
        int status;
        const char* body;
        O outcome;
        bool granted;
        double credited;
    };
    // For 429 and 503 the status alone decides, since their bodies are HTML and would not parse.
    // The other rows are read from the JSON: ok must be the boolean true, otherwise the reason
    // picks the outcome, and an unknown or absent reason gives failed. The credited amount is kept
    // even when the referral is only pending.
    const Case cases[] = {
        {200, R"({"ok":true})", O::applied, false, 0},
        {200, R"({"ok":true,"referral":"granted","credited":3})", O::applied, true, 3},
        {200, R"({"ok":true,"referral":"pending","credited":2.5})", O::applied, false, 2.5},
        {200, R"({"ok":"true"})", O::failed, false, 0},
        {200, R"({"ok":false,"reason":"expired"})", O::expired, false, 0},
        {400, R"({"reason":"own_code"})", O::ownCode, false, 0},
        {400, R"({"reason":"invalid_code"})", O::invalidCode, false, 0},
        {409, R"({"reason":"already_applied"})", O::alreadyApplied, false, 0},
        {400, R"({"reason":"affiliate_attributed"})", O::affiliateAttributed, false, 0},
        {400, R"({"reason":"something_new"})", O::failed, false, 0},
        {400, R"({})", O::failed, false, 0},
        {429, "<html>slow down</html>", O::rateLimited, false, 0},
        {503, "<html>down</html>", O::unavailable, false, 0},
    };
    for (const Case& c : cases) {
        const auto r = ReferralApplyResult::fromReply(c.status, c.body);
        EXPECT_EQ(r.outcome, c.outcome) << c.status << " " << c.body;
        EXPECT_EQ(r.granted, c.granted) << c.body;
        EXPECT_EQ(r.credited, c.credited) << c.body;
    }
    // The caller turns these into `failed` with its console line.
    EXPECT_THROW(ReferralApplyResult::fromReply(500, "<html>"), std::exception);
    // A wrong type inside an otherwise successful answer throws too, so it is not mistaken for a
    // success with nothing credited.
    EXPECT_THROW(ReferralApplyResult::fromReply(200, R"({"ok":true,"credited":"3"})"), std::exception);
}

TEST(ReferralDecoding, ActivationAnswers) {
    // An empty object is a valid answer meaning that nothing has happened yet, so the defaults
    // must not count as done.
    const auto empty = ActivationResult::fromJson(nlohmann::json::object());
    EXPECT_EQ(empty.status, "not_ready");
    EXPECT_EQ(empty.credited, 0);
    EXPECT_FALSE(empty.isDone());
    const auto done = ActivationResult::fromJson(nlohmann::json::parse(R"({"status":"activated","credited":5})"));
    EXPECT_TRUE(done.isDone());
    EXPECT_EQ(done.credited, 5);
    // Both final states end the activation; already_activated matters when an earlier success was
    // not recorded on this side.
    EXPECT_TRUE(ActivationResult::fromJson(nlohmann::json::parse(R"({"status":"already_activated"})")).isDone());
    for (const char* bad : {R"({"status":"activated","freeCreditsEligible":"yes"})", R"({"status":3})",
                            R"({"credited":"5"})", R"({"referral":false})", R"({"ineligibleReason":1})"}) {
        EXPECT_THROW(ActivationResult::fromJson(nlohmann::json::parse(bad)), std::exception) << bad;
    }
}

} // namespace
} // namespace tw
