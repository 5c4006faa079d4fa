/*
 * Drives the copy helper through replaceable hooks: a manual clock, a clipboard that writes to a
 * field or throws, and a tick counter. This lets toast lifetimes be checked to the millisecond. A
 * successful copy ticks and, when a widget gives it a window, shows a toast there; a failed copy
 * does neither. Each call is awaited before its effects are checked.
 */
#include "core/timing/Clock.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw {
namespace {

using namespace std::chrono_literals;

// The installed hooks capture this fixture and are reached by free functions, so TearDown has to
// reset them before the fixture is destroyed.
class CopyWithFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<ManualClock>();
        setCopyFeedbackHooks({clock_, [this](const QString& text) {
                                  if (clipboardFails_) throw std::runtime_error("clipboard refused");
                                  clipboard_ = text;
                              },
                              [this] { ++ticks_; }});
        window_.resize(390, 844);
        button_ = new QPushButton(QStringLiteral("under"), &window_);
        // Covers the strip from y = 700 to 844, where the toast appears, so that there is a
        // control beneath it to hit.
        button_->setGeometry(0, 700, 390, 144);
        window_.show();
    }
    void TearDown() override { resetCopyFeedbackHooks(); }

    // Returns an empty string when no toast is up. With a toast, a label named "message" must
    // exist, since the lookup result is used unchecked.
    static QString toastText() {
        return currentCopiedToast() ? currentCopiedToast()->findChild<QLabel*>(QStringLiteral("message"))->text() : QString();
    }

    std::shared_ptr<ManualClock> clock_;
    QString clipboard_;
    bool clipboardFails_ = false;
    int ticks_ = 0;
    QWidget window_;
    QPushButton* button_ = nullptr;
};

// The first toast starts at 0 ms and would end at 1,800. The second starts at 500, so it must
// outlive that moment, still be there at 2,299 and end at 2,300.
TEST_F(CopyWithFeedbackTest, OneToastAtATimeEachLivingItsOwn1800Ms) {
    test::await(copyWithFeedback(button_, QStringLiteral("first value"), QStringLiteral("Copied once")));
    QPointer<QWidget> first = currentCopiedToast();
    ASSERT_TRUE(first);
    EXPECT_EQ(clipboard_, QStringLiteral("first value"));
    EXPECT_EQ(ticks_, 1);

    clock_->advance(500ms);
    test::await(copyWithFeedback(button_, QStringLiteral("second value"), QStringLiteral("Copied twice")));
    QPointer<QWidget> second = currentCopiedToast();
    EXPECT_NE(second, first);
    // The old toast may be deleted later, so being hidden counts as gone.
    EXPECT_TRUE(first.isNull() || !first->isVisible()) << "the first toast is gone at once";
    EXPECT_EQ(toastText(), QStringLiteral("Copied twice"));

    clock_->advance(1300ms); // 1,800 ms after the first: its cancelled timer does nothing
    EXPECT_EQ(currentCopiedToast(), second.data());
    clock_->advance(499ms);
    EXPECT_EQ(currentCopiedToast(), second.data());
    clock_->advance(1ms); // 1,800 ms after the second
    EXPECT_EQ(currentCopiedToast(), nullptr);
}

TEST_F(CopyWithFeedbackTest, ToastSitsAtTheBottomAndLetsClicksThrough) {
    test::await(copyWithFeedback(button_, QStringLiteral("v"), QStringLiteral("Copié")));
    QWidget* toast = currentCopiedToast();
    ASSERT_TRUE(toast);
    // The entry runs in real time, not on the manual clock, so the test has to wait before it
    // measures the geometry.
    QTest::qWait(250); // the 180 ms entry
    EXPECT_LE(toast->width(), 420);
    EXPECT_GE(toast->x(), 24);
    constexpr int kShadowBelowPill = 4;
    // The widget reaches 4 px below the visible pill. In an 844 px window the pill ends at 812, 32
    // px above the edge, and the widget at 816.
    EXPECT_EQ(toast->y() + toast->height() - kShadowBelowPill, window_.height() - 32);
    // Centred: the width follows the text in the machine's font, and an odd
    // width leaves half a pixel that the layout rounds one way.
    EXPECT_LE(std::abs(2 * toast->x() + toast->width() - window_.width()), 1)
        << "x " << toast->x() << ", width " << toast->width() << ", window " << window_.width();
    const QPoint centre = toast->geometry().center();
    // childAt skips widgets that are transparent for mouse events, so it finds the button only if
    // the toast lets clicks pass.
    EXPECT_EQ(window_.childAt(centre), button_) << "the control under the toast gets the tap";
}

TEST_F(CopyWithFeedbackTest, LongMessageShowsTwoLinesAtMostWithAnEllipsis) {
    const QString message = QStringLiteral("Les détails techniques de l'erreur ont été copiés dans le presse-papiers "
                                           "afin que vous puissiez les transmettre à l'assistance avec votre demande.");
    test::await(copyWithFeedback(button_, QStringLiteral("v"), message));
    const QString shown = toastText();
    // The line break is part of the label's text, so at most one newline means at most two lines.
    EXPECT_LE(shown.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
}

TEST_F(CopyWithFeedbackTest, WithoutOverlayOrWithAFailingClipboard) {
    // A null widget leaves no window to hold a toast, yet the text is still copied and the tick
    // still given.
    test::await(copyWithFeedback(nullptr, QStringLiteral("no window"), QStringLiteral("Copié")));
    EXPECT_EQ(clipboard_, QStringLiteral("no window"));
    EXPECT_EQ(ticks_, 1);
    EXPECT_EQ(currentCopiedToast(), nullptr);

    clipboardFails_ = true;
    // The clipboard's exception reaches whoever awaits the copy. The tick count stays at the 1
    // left by the first call.
    EXPECT_THROW(test::await(copyWithFeedback(button_, QStringLiteral("lost"), QStringLiteral("Copié"))), std::runtime_error);
    EXPECT_EQ(ticks_, 1) << "no feedback for a failed copy";
    EXPECT_EQ(currentCopiedToast(), nullptr);
}

} // namespace
} // namespace tw
