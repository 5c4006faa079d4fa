/*
 * Checks the assurance badge by building it from a display record and inspecting its child widgets
 * by object name, its two colours and its painted pixels. Expected texts go through the same
 * translator as the badge, so the tests hold the choice of key and not the wording. The translator
 * is shared by the whole process, which is why the fixture loads English before each test and puts
 * French back afterwards. The last test covers the shortening of long hashes by itself.
 */
#include "features/security/presentation/widgets/AssuranceLevelBadge.h"

#include "core/i18n/Translator.h"

#include <QFontInfo>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Long enough to be cut: its first 16 characters, 9f86d081884c7d65, and its last 8, b0f00a08, are
// what the badge shows.
const std::string kEnvelope = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Needs an existing row that holds a label named "value". Neither pointer is checked, so assert
// that the row exists before calling this.
QString valueOf(const QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("value"))->text(); }
QString labelOf(const QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("label"))->text(); }
// Gives null when the badge has no child of that name, which is how the tests establish that a row
// is absent.
const QWidget* child(const AssuranceLevelBadge& badge, const char* name) {
    return badge.findChild<QWidget*>(QString::fromLatin1(name));
}
QString text(const char* key) { return translate(QString::fromLatin1(key)); }

class AssuranceLevelBadgeTest : public ::testing::Test {
protected:
    void SetUp() override { Translator::instance().load(QStringLiteral("en")); }
    void TearDown() override { Translator::instance().load(QStringLiteral("fr")); }
};

TEST_F(AssuranceLevelBadgeTest, PendingProofShowsTheHourglassAndNoRows) {
    AssuranceDisplay display; // a draft, even with a seal
    display.envelopeSha256 = kEnvelope;
    // Platform and envelope are both filled in, so the missing rows below come from the missing
    // level and not from missing data.
    display.platform = "ios";
    AssuranceLevelBadge badge(display);
    EXPECT_EQ(child(badge, "heading")->property("text").toString(), text("assurance.title"));
    EXPECT_EQ(child(badge, "title")->property("text").toString(), text("assurance.pending"));
    EXPECT_EQ(child(badge, "description")->property("text").toString(), text("assurance.pending_desc"));
    EXPECT_EQ(child(badge, "icon")->property("iconKind").toString(), QStringLiteral("hourglass"));
    for (const char* row : {"securityRow", "platformRow", "reasonRow", "envelopeRow"}) {
        EXPECT_EQ(child(badge, row), nullptr) << row;
    }
    EXPECT_EQ(badge.accent(), QColor::fromRgba(AssuranceLevelBadge::kGrey));
    EXPECT_EQ(badge.background(), QColor::fromRgba(AssuranceLevelBadge::kNeutralBackground));
}

TEST_F(AssuranceLevelBadgeTest, HighLevelsShowSecurityPlatformAndEnvelopeOnGold) {
    AssuranceDisplay display;
    display.level = AssuranceLevel::n3;
    display.security = SecurityLevel::tee;
    display.platform = "macos";
    display.envelopeSha256 = kEnvelope;
    AssuranceLevelBadge badge(display);
    EXPECT_EQ(child(badge, "title")->property("text").toString(), text("assurance.level.n3"));
    EXPECT_EQ(child(badge, "icon")->property("iconKind").toString(), QStringLiteral("verifiedShield"));
    ASSERT_NE(child(badge, "securityRow"), nullptr);
    EXPECT_EQ(labelOf(child(badge, "securityRow")), text("assurance.security_label"));
    EXPECT_EQ(valueOf(child(badge, "securityRow")), text("assurance.security.tee"));
    ASSERT_NE(child(badge, "platformRow"), nullptr);
    // "macos" has no text of its own here and is shown with the one for other platforms.
    EXPECT_EQ(valueOf(child(badge, "platformRow")), text("assurance.platform.other"));
    ASSERT_NE(child(badge, "envelopeRow"), nullptr);
    EXPECT_EQ(valueOf(child(badge, "envelopeRow")), QString::fromUtf8("9f86d081884c7d65…b0f00a08"));
    // QFontInfo describes the font really in use, whereas QFont would just repeat what was
    // requested.
    EXPECT_TRUE(QFontInfo(child(badge, "envelopeRow")->findChild<QLabel*>(QStringLiteral("value"))->font()).fixedPitch());
    EXPECT_EQ(child(badge, "reasonRow"), nullptr);
    EXPECT_EQ(badge.accent(), QColor::fromRgba(AssuranceLevelBadge::kGold));
    EXPECT_EQ(badge.background(), QColor::fromRgba(AssuranceLevelBadge::kWarmBackground));

    // Without a platform, no platform row.
    display.platform.reset();
    AssuranceLevelBadge noPlatform(display);
    EXPECT_EQ(child(noPlatform, "platformRow"), nullptr);
    EXPECT_NE(child(noPlatform, "securityRow"), nullptr);
}

TEST_F(AssuranceLevelBadgeTest, DegradedN1ShowsTheReasonInAmberAndNoSecurity) {
    AssuranceDisplay display;
    display.level = AssuranceLevel::n1;
    // Set although no platform row is expected: at this level the value is held back.
    display.platform = "ios";
    display.envelopeSha256 = "short-hash";
    display.degradedReason = "location_mocked";
    AssuranceLevelBadge badge(display);
    EXPECT_EQ(child(badge, "icon")->property("iconKind").toString(), QStringLiteral("shield"));
    EXPECT_EQ(child(badge, "securityRow"), nullptr);
    EXPECT_EQ(child(badge, "platformRow"), nullptr);
    ASSERT_NE(child(badge, "reasonRow"), nullptr);
    const auto* reason = child(badge, "reasonRow")->findChild<QLabel*>(QStringLiteral("value"));
    EXPECT_EQ(reason->text(), text("assurance.degraded.location_mocked"));
    // Amber marks the reason's text alone; the badge's accent stays grey, as checked at the end.
    EXPECT_EQ(reason->palette().color(QPalette::WindowText), QColor::fromRgba(AssuranceLevelBadge::kAmber));
    EXPECT_EQ(valueOf(child(badge, "envelopeRow")), QStringLiteral("short-hash"));
    EXPECT_EQ(badge.accent(), QColor::fromRgba(AssuranceLevelBadge::kGrey));
}

TEST_F(AssuranceLevelBadgeTest, FollowsTheLanguage) {
    AssuranceDisplay display;
    display.level = AssuranceLevel::n2;
    AssuranceLevelBadge badge(display);
    // Switched after the badge was built, so the title matches only if the badge refreshes its
    // texts by itself.
    Translator::instance().load(QStringLiteral("fr"));
    EXPECT_EQ(child(badge, "title")->property("text").toString(), text("assurance.level.n2"));
    // Rules out a bare key as the translation, since two untranslated keys would also compare
    // equal above.
    EXPECT_NE(text("assurance.level.n2"), QStringLiteral("assurance.level.n2"));
}

TEST_F(AssuranceLevelBadgeTest, PaintsARoundedCard) {
    AssuranceDisplay display;
    display.level = AssuranceLevel::n2;
    AssuranceLevelBadge badge(display);
    badge.resize(360, badge.sizeHint().height());
    QImage image(badge.size(), QImage::Format_ARGB32);
    // Pixels the badge doesn't paint keep alpha 0, which the corner check relies on.
    image.fill(Qt::transparent);
    // Leaves out the DrawWindowBackground flag, which is on by default and would fill the corners
    // behind the rounded card.
    badge.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0); // rounded corner
    // Sampled in the middle, 6 pixels above the bottom edge, to land on the card's background.
    // rgb() leaves the alpha out of the comparison.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 6).rgb(),
              QColor::fromRgba(AssuranceLevelBadge::kWarmBackground).rgb());
}

TEST(AssuranceLevelBadgeShortHash, CutsLongTexts) {
    // The cut keeps 16 characters, an ellipsis and the last 8. At 24 characters nothing would be
    // dropped, so the text stays whole; the 28-character case loses the four in the middle,
    // "XYZ_".
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QString(24, QLatin1Char('a')), QString(24, QLatin1Char('a'))},
        {QStringLiteral("0123456789abcdefXYZ_tail1234"), QString::fromUtf8("0123456789abcdef…tail1234")},
        {QString::fromStdString(kEnvelope), QString::fromUtf8("9f86d081884c7d65…b0f00a08")},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(AssuranceLevelBadge::_shortHash(input), expected);
}

} // namespace
} // namespace tw
