/*
 * Drives the biometric unlock screen with a fake prompt, checking when a prompt appears, what the
 * buttons do while it is up and when the session's unlock flag changes. Each test sets the
 * behaviour of the session's prompt, shows the screen and lets the automatic first prompt end
 * before it taps anything. The prompt count runs on through a whole test, so an expected number
 * includes the earlier prompts.
 */
#include "features/auth/screens/SignInTestSupport.h"

#include "features/auth/screens/unlock/BiometricUnlockScreen.h"

#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace test;

TEST(BiometricUnlockScreen, PromptsOnceByItselfOneAtATimeAndOnlyAPassSetsTheFlag) {
    ScreenSession s;
    s.prompt.passes = false;
    LogWatch log;
    auto* screen = new BiometricUnlockScreen(*s.container);
    QTest::qWait(20);
    EXPECT_EQ(s.prompt.prompts, 0) << "no prompt before the screen's first frame";
    s.show(screen);
    auto* unlock = child<QPushButton>(screen, "unlockButton");
    auto* signOut = child<QPushButton>(screen, "signOutButton");

    // The first prompt comes after the first frame, without a tap; refused, the button comes back.
    ASSERT_TRUE(waitUntil([&] { return s.prompt.prompts == 1 && !screen->isBusy(); }));
    EXPECT_TRUE(unlock->isVisible());
    EXPECT_FALSE(s.unlocked()) << "a refused prompt leaves the session locked";
    EXPECT_EQ(log.count("[BIOMETRIC_UNLOCK] Authentification échouée ou annulée."), 1);

    // A double tap: the second tap comes while the first prompt is up.
    bool busyDuringPrompt = false;
    bool signOutEnabledDuringPrompt = false;
    // This runs inside the prompt, so its click lands while the outer click is still being
    // handled. The count must go from 1 to 2, not 3.
    s.prompt.duringPrompt = [&] {
        busyDuringPrompt = screen->isBusy();
        signOutEnabledDuringPrompt = signOut->isEnabled();
        unlock->click();
    };
    click(unlock);
    EXPECT_EQ(s.prompt.prompts, 2) << "two taps, one prompt";
    EXPECT_TRUE(busyDuringPrompt);
    EXPECT_TRUE(signOutEnabledDuringPrompt);
    EXPECT_FALSE(s.unlocked());
    EXPECT_FALSE(screen->isBusy());

    // Without clearing the hook, the next prompt would click the button again.
    s.prompt.duringPrompt = {};
    s.prompt.passes = true;
    click(unlock);
    EXPECT_EQ(s.prompt.prompts, 3);
    EXPECT_TRUE(s.unlocked()) << "a passed prompt sets the unlock flag";
    EXPECT_TRUE(screen->isBusy()) << "the progress stays until the gate replaces the screen";
    EXPECT_EQ(child<QStackedWidget>(screen, "unlockAction")->currentIndex(), 1);
    EXPECT_TRUE(signOut->isEnabled());
}

TEST(BiometricUnlockScreen, AFailingPromptBringsTheButtonBackAndSignOutClearsTheSession) {
    ScreenSession s;
    s.prompt.throwsOnPrompt = true;
    s.credentials.write(AuthController::kEmailItem, "saved@example.test");
    s.credentials.write(AuthController::kPasswordItem, "saved password");
    auto* screen = s.show(new BiometricUnlockScreen(*s.container));
    ASSERT_TRUE(waitUntil([&] { return s.prompt.prompts == 1 && !screen->isBusy(); }));
    EXPECT_FALSE(s.unlocked());
    EXPECT_TRUE(child(screen, "unlockButton")->isVisible());

    // A device that cannot prompt at all: every attempt ends at once as refused.
    s.prompt.throwsOnPrompt = false;
    s.prompt.deviceSupported = false;
    click(child(screen, "unlockButton"));
    EXPECT_EQ(s.prompt.prompts, 1) << "no prompt shown";
    EXPECT_FALSE(screen->isBusy());

    // Set by hand because no prompt has passed in this test; otherwise the wait for a locked
    // session would hold before sign-out did anything.
    s.container->read(isAppUnlockedProvider)->set(true);
    click(child(screen, "signOutButton"));
    ASSERT_TRUE(waitUntil([&] { return !s.controller().state().isLoading() && !s.unlocked(); }));
    EXPECT_FALSE(s.credentials.read(AuthController::kEmailItem));
    EXPECT_FALSE(s.credentials.read(AuthController::kPasswordItem));
}

} // namespace
} // namespace tw
