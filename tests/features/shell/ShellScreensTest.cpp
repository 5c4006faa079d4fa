/*
 * Checks that finishing the onboarding reports completion a single time, however often the button
 * is pressed.
 */
#include "core/state/ProviderContainer.h"
#include "core/ui/AdaptiveLayout.h"
#include "features/home/screens/HomeScreen.h"
#include "features/onboarding/screens/OnboardingScreen.h"
#include "features/shell/DesktopSidebar.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(OnboardingScreenTest, FinishingCallsTheCompletionOnce) {
    ProviderContainer container;
    int completed = 0;
    OnboardingScreen screen(container, [&completed] { ++completed; });
    screen.resize(390, 844);
    screen.show();
    auto* finish = screen.findChild<QPushButton*>(QStringLiteral("finishButton"));
    ASSERT_NE(finish, nullptr);
    // The first click disables the button. Qt ignores mouse clicks and click() on a disabled
    // button, so the two further attempts leave the count at 1.
    QTest::mouseClick(finish, Qt::LeftButton);
    QTest::mouseClick(finish, Qt::LeftButton);
    finish->click();
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(finish->isEnabled());
}

} // namespace
} // namespace tw
