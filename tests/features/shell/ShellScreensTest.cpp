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

TEST(HomeScreenTest, DesktopLayoutPlacesTheSidebarWithTheHomeEntry) {
    const std::pair<int, bool> widths[] = {{1280, true}, {1024, true}, {1023, false}, {390, false}};
    for (const auto& [width, desktop] : widths) {
        ProviderContainer container;
        HomeScreen home(container);
        home.resize(width, 800);
        home.show();
        QApplication::processEvents();
        auto* sidebar = home.findChild<DesktopSidebar*>();
        EXPECT_EQ(home.findChild<HomeDesktopLayout*>() != nullptr, desktop) << width;
        EXPECT_EQ(home.findChild<HomeMobileLayout*>() != nullptr, !desktop) << width;
        EXPECT_EQ(sidebar != nullptr, desktop) << width;
        if (sidebar != nullptr) {
            EXPECT_EQ(sidebar->selectedIndex(), DesktopSidebar::Home);
        }
    }
}

TEST(OnboardingScreenTest, FinishingCallsTheCompletionOnce) {
    ProviderContainer container;
    int completed = 0;
    OnboardingScreen screen(container, [&completed] { ++completed; });
    screen.resize(390, 844);
    screen.show();
    auto* finish = screen.findChild<QPushButton*>(QStringLiteral("finishButton"));
    ASSERT_NE(finish, nullptr);
    QTest::mouseClick(finish, Qt::LeftButton);
    QTest::mouseClick(finish, Qt::LeftButton);
    finish->click();
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(finish->isEnabled());
}

} // namespace
} // namespace tw
