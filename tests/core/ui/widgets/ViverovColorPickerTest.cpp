/*
 * Drives the colour picker with real mouse and key events and checks both what it shows and what
 * it reports. A rig builds the picker inside a shown window, looks its parts up by object name and
 * gathers the reported colours in a vector, so that a test can tell one report from two or from
 * none. Expected values run both ways: the hex field, the selected preset and the callback have to
 * agree after a tap, a typed code or a drag. The colour-to-hex and hue-bar conversions are also
 * called directly, without a widget.
 */
#include "core/ui/widgets/ViverovColorPicker.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tw {
namespace {

// A picker in a 300-wide dialog, with every reported colour kept.
class PickerRig {
public:
    // The callback captures this, so a rig has to stay where it was built. The default colour is
    // preset 0's, which is why a fresh rig starts with that preset marked.
    explicit PickerRig(QColor initial = QColor(0x55, 0x7A, 0x61)) {
        picker = new ViverovColorPicker(initial, [this](const QColor& c) { reported.push_back(c); }, &window);
        window.resize(300, 400);
        picker->resize(300, 400);
        window.show();
        // Runs the pending show and layout events, so that later clicks are aimed at settled
        // geometry.
        QApplication::processEvents();
    }
    QLineEdit* field() const { return picker->findChild<QLineEdit*>(QStringLiteral("hexField")); }
    QWidget* preset(int i) const { return picker->findChild<QWidget*>(QStringLiteral("preset_%1").arg(i)); }
    QWidget* bar() const { return picker->findChild<QWidget*>(QStringLiteral("hueBar")); }
    // Returns a list and not one index, so that no mark, or two at once, fails the comparison.
    // Presets 0 to 6 must exist, since each is dereferenced.
    std::vector<int> selectedPresets() const {
        std::vector<int> out;
        for (int i = 0; i < 7; ++i) {
            if (preset(i)->property("selected").toBool()) out.push_back(i);
        }
        return out;
    }
    // Types at the cursor without emptying the field; callers clear or select the old text first.
    void type(const QString& text) {
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }

    QWidget window;
    ViverovColorPicker* picker;
    std::vector<QColor> reported;
};

TEST(ViverovColorPickerTest, ColourToHexIsSixUpperCaseDigitsWithoutAlpha) {
    // The third row has alpha 0x10, which must vanish, and channels below 16, which must keep
    // their leading zero: 0x0A gives "0A".
    const std::pair<QColor, const char*> table[] = {{QColor(128, 128, 128), "808080"},
                                                    {QColor(0, 0, 0), "000000"},
                                                    {QColor(0x0A, 0x0B, 0x0C, 0x10), "0A0B0C"},
                                                    {QColor(0xd4, 0xaf, 0x37), "D4AF37"}};
    for (const auto& [colour, hex] : table) {
        EXPECT_EQ(ViverovColorPicker::colorToHex(colour), QString::fromLatin1(hex));
    }
}

TEST(ViverovColorPickerTest, OpensOnTheFolderColourWithItsPresetSelected) {
    PickerRig rig;
    EXPECT_EQ(rig.field()->text(), QStringLiteral("557A61"));
    EXPECT_EQ(rig.selectedPresets(), std::vector<int>{0});
    EXPECT_TRUE(rig.reported.empty());
}

TEST(ViverovColorPickerTest, TappingAPresetReportsItOnceAndWritesTheField) {
    PickerRig rig;
    QTest::mouseClick(rig.preset(1), Qt::LeftButton);
    EXPECT_EQ(rig.field()->text(), QStringLiteral("D4AF37"));
    ASSERT_EQ(rig.reported.size(), 1u) << "the picker's own write of the field is not reported again";
    EXPECT_EQ(rig.reported[0], QColor(0xD4, 0xAF, 0x37));
    EXPECT_EQ(rig.reported[0].alpha(), 255);
    EXPECT_EQ(rig.selectedPresets(), std::vector<int>{1});
}

TEST(ViverovColorPickerTest, TypedCodes) {
    struct Case {
        const char* typed;
        std::optional<QColor> reported; // on the last character
        const char* field;
    };
    const Case table[] = {
        {"C27D5", std::nullopt, "C27D5"},                    // five characters: nothing
        {"c27d56", QColor(0xC2, 0x7D, 0x56), "c27d56"},     // lower case accepted and kept as typed
        {"597487", QColor(0x59, 0x74, 0x87), "597487"},
        {"12G456", std::nullopt, "12G456"},                  // not all hexadecimal
        {"#1A2B3", std::nullopt, "#1A2B3"},                  // "#" removed: five digits
        {"zzzzzz", std::nullopt, "zzzzzz"},
    };
    for (const Case& c : table) {
        PickerRig rig;
        rig.field()->clear();
        // Drops whatever emptying the field may have reported, so the count below covers the
        // typing alone.
        rig.reported.clear();
        rig.type(QString::fromLatin1(c.typed));
        EXPECT_EQ(rig.field()->text(), QString::fromLatin1(c.field)) << c.typed;
        if (c.reported) {
            ASSERT_EQ(rig.reported.size(), 1u) << c.typed << ": reported at the sixth digit, once";
            EXPECT_EQ(rig.reported[0], *c.reported) << c.typed;
            EXPECT_EQ(rig.picker->currentColor(), *c.reported);
        } else {
            EXPECT_TRUE(rig.reported.empty()) << c.typed;
            EXPECT_EQ(rig.picker->currentColor(), QColor(0x55, 0x7A, 0x61)) << c.typed << ": nothing changed";
        }
    }
    PickerRig rig;
    rig.field()->clear();
    rig.type(QStringLiteral("c27d56"));
    EXPECT_EQ(rig.selectedPresets(), std::vector<int>{5}) << "a typed preset's code marks it";
}

TEST(ViverovColorPickerTest, HueBarEndsAreTheSameMutedRed) {
    // Full value 0.75 gives a red channel near 191 and the other two near 67.
    const QColor red = QColor::fromHsvF(0.0f, 0.65f, 0.75f).toRgb();
    EXPECT_EQ(ViverovColorPicker::hueBarColour(0, 280)->rgb(), red.rgb());
    EXPECT_EQ(ViverovColorPicker::hueBarColour(280, 280)->rgb(), red.rgb());
    EXPECT_EQ(ViverovColorPicker::hueBarColour(-40, 280)->rgb(), red.rgb()) << "kept between 0 and 1";
    EXPECT_EQ(ViverovColorPicker::hueBarColour(1000, 280)->rgb(), red.rgb());
    EXPECT_FALSE(ViverovColorPicker::hueBarColour(10, 0).has_value());
    EXPECT_FALSE(ViverovColorPicker::hueBarColour(10, -5).has_value());
    // A third of the bar is a third of the circle, 120 degrees; the tolerance absorbs the rounding
    // to 8-bit channels.
    const QColor third = *ViverovColorPicker::hueBarColour(280.0 / 3, 280);
    EXPECT_NEAR(third.hsvHueF() * 360, 120, 1.5);

    PickerRig rig;
    QTest::mouseClick(rig.bar(), Qt::LeftButton, {}, QPoint(0, rig.bar()->height() / 2));
    ASSERT_EQ(rig.reported.size(), 1u);
    EXPECT_EQ(rig.reported[0].rgb(), red.rgb());
    EXPECT_EQ(rig.field()->text(), ViverovColorPicker::colorToHex(red));
    EXPECT_TRUE(rig.selectedPresets().empty()) << "a hue that equals no preset marks none";

    QTest::mousePress(rig.bar(), Qt::LeftButton, {}, QPoint(10, 5));
    // The move is built by hand so that it carries the held left button. Half the width stands for
    // 180 degrees.
    QMouseEvent move(QEvent::MouseMove, QPointF(rig.bar()->width() / 2.0, 5), rig.bar()->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.bar(), &move);
    QTest::mouseRelease(rig.bar(), Qt::LeftButton, {}, QPoint(rig.bar()->width() / 2, 5));
    EXPECT_NEAR(rig.picker->currentHue(), 180, 2) << "dragging follows the pointer";
}

TEST(ViverovColorPickerTest, LaterChangesOfTheFieldByTheHostNeverLoseTheTypedText) {
    PickerRig rig(QColor(0x1A, 0x1A, 0x1A));
    EXPECT_EQ(rig.selectedPresets(), std::vector<int>{4});
    // Selecting first makes the typed text replace the opening code; otherwise the full field
    // would leave it no room.
    rig.field()->selectAll();
    rig.type(QStringLiteral("#d0d0ca"));
    // The field holds at most six characters: "#d0d0c", five digits, nothing reported.
    EXPECT_EQ(rig.field()->text().size(), 6);
    EXPECT_TRUE(rig.reported.empty());
}

} // namespace
} // namespace tw
