/*
 * Checks the rules of a support report without any network: which messages each kind accepts, the
 * exact JSON text it turns into, and the names of its enum values. The first two tests run tables
 * of named cases, and the trace shows the name of a case that fails. Trimming links them: the
 * length rule and the JSON both work on the trimmed message, while the report itself keeps the
 * text as it was typed.
 */
#include "features/help/data/SupportReport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

QString repeat(const QString& s, int times) { return s.repeated(times); }

TEST(SupportReportRules, MessageLengthIsCountedAfterTrimmingPerKind) {
    // One emoji takes two UTF-16 units in a QString, so ten of them have a size of 20 and 4,000 a
    // size of 8,000. The expected values hold only if whole characters are counted rather than
    // units.
    const QString smile = QString::fromUtf8("😀");
    const struct {
        const char* name;
        QString message;
        bool bug;
        // Feedback has no minimum, so even an empty message passes, but it shares the upper limit
        // of 4,000. "a b c d e " has ten characters as typed and nine once trimmed, which is too
        // short for a bug.
        bool feedback;
    } cases[] = {
        {"empty", QString(), false, true},
        {"blank", QStringLiteral(" \n\t "), false, true},
        {"nine characters", QStringLiteral("123456789"), false, true},
        {"nine characters padded to twenty", QStringLiteral("     123456789      "), false, true},
        {"ten characters", QStringLiteral("1234567890"), true, true},
        {"ten characters in any amount of white space", QStringLiteral("\n\n   1234567890 \t\t  \n"), true, true},
        {"ten characters with inner spaces", QStringLiteral("a b c d e "), false, true},
        {"ten emoji count as ten characters", repeat(smile, 10), true, true},
        {"4,000 characters", repeat(QStringLiteral("x"), 4000), true, true},
        {"4,000 characters plus white space around", QStringLiteral("  ") + repeat(QStringLiteral("x"), 4000) + QStringLiteral("\n"), true, true},
        {"4,000 emoji", repeat(smile, 4000), true, true},
        {"4,001 characters", repeat(QStringLiteral("x"), 4001), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SupportReport::isMessageValid(c.message, SupportReportKind::bug), c.bug);
        EXPECT_EQ(SupportReport::isMessageValid(c.message, SupportReportKind::feedback), c.feedback);
    }
}

TEST(SupportReportJson, KeysInOrderMessageTrimmedRatingOnlyWhenGiven) {
    SupportReport feedback;
    feedback.kind = SupportReportKind::feedback;
    feedback.message = QStringLiteral("  Très bien  \n");
    feedback.rating = 4;
    feedback.appVersion = QStringLiteral("2.4.1+57");
    feedback.locale = QStringLiteral("fr");
    // Copied while the rating is set, then reset, so this case differs from the first by an absent
    // rating and an empty message.
    SupportReport unrated = feedback;
    unrated.rating.reset();
    unrated.message = QString();
    SupportReport bug;
    bug.kind = SupportReportKind::bug;
    bug.message = QStringLiteral("\tL'export échoue\n");
    bug.appVersion = QStringLiteral("1.0.0+1");
    bug.locale = QStringLiteral("ar");
    const struct {
        const char* name;
        // A reference to one of the reports above, which must therefore outlive the table.
        const SupportReport& report;
        const char* json;
    } cases[] = {
        {"feedback with a rating", feedback,
         R"({"kind":"feedback","message":"Très bien","rating":4,"appVersion":"2.4.1+57","platform":"macos","locale":"fr"})"},
        {"feedback without a rating", unrated,
         R"({"kind":"feedback","message":"","appVersion":"2.4.1+57","platform":"macos","locale":"fr"})"},
        {"bug report", bug,
         R"({"kind":"bug","message":"L'export échoue","appVersion":"1.0.0+1","platform":"macos","locale":"ar"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the text and not parsed JSON, because two parsed objects can be equal whatever
        // the order of their keys.
        EXPECT_EQ(c.report.toJson().dump(), c.json);
    }
    EXPECT_EQ(feedback.message, QStringLiteral("  Très bien  \n")) << "kept as typed";
}

TEST(SupportReportNames, WireAndDiagnosticNames) {
    EXPECT_STREQ(wireName(SupportReportKind::bug), "bug");
    EXPECT_STREQ(wireName(SupportReportKind::feedback), "feedback");
    EXPECT_EQ(toString(SupportReportKind::feedback), "SupportReportKind.feedback");
    EXPECT_EQ(toString(SupportSubmitResult::rateLimited), "SupportSubmitResult.rateLimited");
    EXPECT_EQ(toString(SupportSubmitResult::sent), "SupportSubmitResult.sent");
}

} // namespace
} // namespace tw
