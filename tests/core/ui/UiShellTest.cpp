/*
 * Exercises what frames the application's screens: a layout that builds one of two children by its
 * own width, a stack of pages whose pushes return futures, scale factors measured against a design
 * size, and a theme with embedded fonts. The layout tests set a size, show the widget and let
 * events run before they look at the child, while the navigator tests check right after the call,
 * because its changes must be immediate. Deletions are watched through QPointer after
 * DeferredDelete events are sent by hand, since processEvents outside a running event loop leaves
 * those events queued.
 */
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/DesignScale.h"
#include "core/ui/Navigator.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Counts the builder calls for each variant. The builders hold it by reference, so it must be
// alive whenever one of them can run.
struct Built {
    int mobile = 0;
    int desktop = 0;
};

// Gives each variant a counter and a label text, so a test can tell both which child is showing
// and how often it was built. The caller owns the result unless a parent or a Qt layout takes it
// over.
AdaptiveLayout* makeLayout(Built& built, QWidget* parent = nullptr) {
    return new AdaptiveLayout(
        [&built] {
            ++built.mobile;
            return new QLabel(QStringLiteral("mobile"));
        },
        [&built] {
            ++built.desktop;
            return new QLabel(QStringLiteral("desktop"));
        },
        parent);
}

TEST(AdaptiveLayoutTest, ChoosesByTheWidthItIsGiven) {
    // 1023 and 1024 sit on either side of the breakpoint, with 1024 itself already desktop; 390
    // and 1600 lie well away from it.
    const std::pair<int, bool> cases[] = {{1023, false}, {1024, true}, {390, false}, {1600, true}};
    for (const auto& [width, desktop] : cases) {
        SCOPED_TRACE(width);
        Built built;
        std::unique_ptr<AdaptiveLayout> layout(makeLayout(built));
        layout->resize(width, 600);
        layout->show();
        QApplication::processEvents();
        EXPECT_EQ(layout->showsDesktop(), desktop);
        // The cast holds because both builders in makeLayout return a QLabel.
        EXPECT_EQ(static_cast<QLabel*>(layout->currentChild())->text(),
                  desktop ? QStringLiteral("desktop") : QStringLiteral("mobile"));
    }
    // The width is compared as a fraction: 1023.9 is not rounded up to 1024.
    EXPECT_FALSE(AdaptiveLayout::isDesktopWidth(1023.9));
    EXPECT_TRUE(AdaptiveLayout::isDesktopWidth(1024.0));
}

TEST(AdaptiveLayoutTest, BuildsOnlyTheChildForTheWidthItIsGiven) {
    // Each child may start work in its constructor (providers, requests):
    // the other one must never be built.
    for (const int width : {1280, 800}) {
        SCOPED_TRACE(width);
        QWidget window;
        window.resize(width, 700);
        auto* column = new QHBoxLayout(&window);
        // Without margins the layout gets the full window width, so 1280 and 800 are the widths it
        // chooses by.
        column->setContentsMargins(0, 0, 0, 0);
        Built built;
        AdaptiveLayout* layout = makeLayout(built);
        EXPECT_EQ(layout->currentChild(), nullptr) << "nothing before a width is known";
        column->addWidget(layout);
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(built.desktop, width >= 1024 ? 1 : 0);
        EXPECT_EQ(built.mobile, width >= 1024 ? 0 : 1);
    }
}

// The 1200 px window less the fixed 400 px side column leaves 800 px, below 1024. A choice made
// from the window's width would build the desktop child here. Margins and spacing are zero so that
// the remainder is exactly 800.
TEST(AdaptiveLayoutTest, ANarrowColumnInAWideWindowIsMobile) {
    QWidget window;
    window.resize(1200, 700);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* side = new QWidget();
    side->setFixedWidth(400);
    row->addWidget(side);
    Built built;
    AdaptiveLayout* layout = makeLayout(built);
    row->addWidget(layout);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(layout->width(), 800);
    EXPECT_FALSE(layout->showsDesktop());
    EXPECT_EQ(built.desktop, 0);
}

TEST(AdaptiveLayoutTest, CrossingTheBreakpointRebuildsAndDropsTheOldChild) {
    Built built;
    std::unique_ptr<AdaptiveLayout> layout(makeLayout(built));
    layout->resize(800, 600);
    layout->show();
    QApplication::processEvents();
    // QPointer becomes null when the widget is destroyed, so the old child can be checked later
    // without touching freed memory.
    QPointer<QWidget> mobile = layout->currentChild();
    layout->resize(1100, 600);
    QApplication::processEvents();
    EXPECT_TRUE(layout->showsDesktop());
    layout->resize(1000, 600);
    QApplication::processEvents();
    EXPECT_FALSE(layout->showsDesktop());
    // A replaced child may still be waiting for its deferred deletion; this delivers it before the
    // check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(mobile.isNull()) << "the first mobile child and its state are gone";
    // 800, 1100, 1000 crosses the breakpoint twice: mobile, desktop, then a fresh mobile child,
    // which gives one desktop and two mobile builds. The step to 1010 stays on the same side and
    // adds none.
    EXPECT_EQ(built.desktop, 1);
    EXPECT_GE(built.mobile, 2);
    layout->resize(1010, 600);
    QApplication::processEvents();
    EXPECT_EQ(built.mobile, 2) << "no rebuild without crossing";
}

TEST(NavigatorTest, DesktopRouteShowsAndRemovesThePageAtOnce) {
    Navigator nav;
    nav.resize(600, 400);
    nav.show();
    nav.push(createDesktopRoute(new QLabel(QStringLiteral("bottom"))));
    auto* page = new QLabel(QStringLiteral("page"));
    QPointer<QWidget> guard(page);
    // The future belongs to this one push. The pop that removes the page finishes it and hands
    // over the popped value, here 42.
    QFuture<QVariant> result = nav.push(createDesktopRoute(page));
    // No event processing: visible in the very first frame after the push.
    EXPECT_EQ(nav.currentWidget(), page);
    // A transition that fades through a graphics effect would have left one on the page at this
    // point.
    EXPECT_EQ(page->graphicsEffect(), nullptr);
    EXPECT_EQ(nav.depth(), 2);

    EXPECT_TRUE(nav.pop(QVariant(42)));
    EXPECT_NE(nav.currentWidget(), page) << "gone in the first frame after the pop";
    EXPECT_EQ(nav.depth(), 1);
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result().toInt(), 42);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());

    EXPECT_FALSE(nav.pop()) << "the bottom page stays";
    EXPECT_EQ(nav.depth(), 1);
}

// No events run between popToBottom and the checks, so both upper pages must have left the stack
// by the time the call returns.
TEST(NavigatorTest, PopToBottomLeavesOnlyTheFirstPage) {
    Navigator nav;
    auto* bottom = new QLabel(QStringLiteral("bottom"));
    nav.push(createDesktopRoute(bottom));
    nav.push(createPageRoute(new QLabel(QStringLiteral("a"))));
    nav.push(createPageRoute(new QLabel(QStringLiteral("b"))));
    nav.popToBottom();
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.currentWidget(), bottom);
}

// Unlike pop, close is given a page and removes the route holding it, so a screen can finish
// itself even after another was pushed above it. Here the depth goes from 3 to 2 while the top
// page stays current, and the removed route's future still gets its value.
TEST(NavigatorTest, AScreenClosesOnlyItsOwnRouteAndNeverTheBottomOne) {
    Navigator nav;
    auto* bottom = new QLabel(QStringLiteral("bottom"));
    nav.push(createDesktopRoute(bottom));
    auto* signUp = new QLabel(QStringLiteral("sign-up"));
    QFuture<QVariant> signUpResult = nav.push(createPageRoute(signUp));
    auto* top = new QLabel(QStringLiteral("top"));
    nav.push(createDesktopRoute(top));
    // A page reaches its navigator from its own widget, without being handed a pointer to it.
    EXPECT_EQ(Navigator::of(signUp), &nav);

    EXPECT_TRUE(nav.close(signUp, QVariant(true))) << "a route below the top one";
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.currentWidget(), top) << "what the user sees does not change";
    ASSERT_TRUE(signUpResult.isFinished());
    EXPECT_TRUE(signUpResult.result().toBool());
    EXPECT_FALSE(nav.contains(signUp));

    nav.popToBottom();
    EXPECT_FALSE(nav.close(top)) << "already removed: nothing happens";
    EXPECT_FALSE(nav.close(bottom)) << "the bottom route stays";
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.currentWidget(), bottom);
}

// At 390 by 844 both factors are 1, which makes it the reference for the other cases.
TEST(DesignScaleTest, ScalesFromTheDesignSize) {
    const DesignScale design(QSizeF(390, 844));
    EXPECT_DOUBLE_EQ(design.w(100), 100);
    EXPECT_DOUBLE_EQ(design.h(100), 100);

    // Four times the design width at the design height: 1560 / 390 = 4 across and 844 / 844 = 1
    // down.
    const DesignScale wide(QSizeF(1560, 844));
    EXPECT_DOUBLE_EQ(wide.scaleWidth(), 4.0);
    EXPECT_DOUBLE_EQ(wide.scaleText(), 1.0) << "text follows the smaller factor";
    // sp follows the width factor, not scaleText: 10 becomes 40 although scaleText is 1.
    EXPECT_DOUBLE_EQ(wide.sp(10), 40.0);

    const DesignScale shortWindow(QSizeF(390, 422));
    // The height counts as at least 700 here, giving about 0.83 where 422 / 844 would give 0.5.
    // Passing false as the second argument turns that floor off.
    EXPECT_DOUBLE_EQ(shortWindow.scaleHeight(), 700.0 / 844.0) << "split-screen mode floors the height";
    const DesignScale noSplit(QSizeF(390, 422), false);
    EXPECT_DOUBLE_EQ(noSplit.scaleHeight(), 0.5);
}

TEST(AppThemeTest, LightSchemeFromTheGoldSeed) {
    const AppTheme theme = buildAppTheme();
    // rgba() packs a colour as alpha, red, green, blue, so the leading FF means fully opaque.
    EXPECT_EQ(theme.seed.rgba(), 0xFFD4AF37u);
    EXPECT_EQ(theme.error.rgba(), 0xFFC93B2Bu);
    EXPECT_EQ(theme.success.rgba(), 0xFF557A61u);
    EXPECT_GT(theme.palette.color(QPalette::Window).lightnessF(), 0.9) << "light brightness";
    EXPECT_LT(theme.palette.color(QPalette::WindowText).lightnessF(), 0.3);
    EXPECT_EQ(theme.font.families().value(0), QStringLiteral("Inter"));
    // Only the hue is compared, which leaves the highlight free to differ from the seed in
    // lightness and saturation.
    EXPECT_EQ(theme.palette.color(QPalette::Highlight).hue(), theme.seed.hue());
}

// The interface faces travel with the application; scripts they lack still
// reach the system's faces instead of empty boxes.
TEST(AppThemeTest, EmbeddedFacesAndFallbackForOtherScripts) {
    // Registration comes first because the family lookups through QFontInfo below depend on it.
    ASSERT_TRUE(registerApplicationFonts());
    const std::pair<const char*, const char*> faces[] = {{"Inter-Regular.otf", "Inter"},
                                                         {"Inter-SemiBold.otf", "Inter"},
                                                         {"Inter-Bold.otf", "Inter"},
                                                         {"FiraCode-Regular.ttf", "Fira Code"}};
    for (const auto& [file, family] : faces) {
        QFile face(QStringLiteral(":/assets/fonts/ui/") + QLatin1String(file));
        ASSERT_TRUE(face.open(QIODevice::ReadOnly)) << file;
        // The raw font is loaded from the file's bytes, so the family name comes from the face
        // itself and font matching cannot hide a wrong file.
        EXPECT_EQ(QRawFont(face.readAll(), 12).familyName(), QLatin1String(family)) << file;
    }
    for (const char* licence : {"LICENSE-fonts-inter.txt", "LICENSE-fonts-firacode.txt"}) {
        QFile text(QStringLiteral(":/assets/fonts/ui/") + QLatin1String(licence));
        ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << licence;
        EXPECT_TRUE(text.readAll().contains("OFL-1.1")) << licence;
    }

    const AppTheme theme = buildAppTheme();
    // QFontInfo reports the family that was really matched, where the QFont would only repeat the
    // requested name.
    EXPECT_EQ(QFontInfo(theme.font).family(), QStringLiteral("Inter"));
    EXPECT_EQ(QFontInfo(theme.monospace).family(), QStringLiteral("Fira Code"));
    for (const char* sample : {"مرحبا", "नमस्ते", "স্বাগতম", "欢迎", "آمدید"}) {
        // QTextLayout shapes the text with font fallback, and its glyph runs then name the font
        // that supplied each part.
        QTextLayout layout(QString::fromUtf8(sample), theme.font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const auto runs = layout.glyphRuns();
        // Without this check an empty result would skip the loop and pass unnoticed.
        ASSERT_FALSE(runs.isEmpty()) << sample;
        for (const QGlyphRun& run : runs) {
            EXPECT_NE(run.rawFont().familyName(), QStringLiteral("Inter")) << sample;
            // Glyph index 0 is the font's missing-glyph entry, usually drawn as an empty box.
            for (quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u) << sample << " shows a missing glyph";
        }
    }
}

} // namespace
} // namespace tw
