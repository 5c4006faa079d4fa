/*
 * Drives the onboarding screen through real mouse clicks on widgets found by object name, with an
 * in-memory secret store behind it. Each case builds a Rig, walks the pages in order from 0 to 8,
 * then checks the current page, the visible buttons, the timers or the stored items. Moves on the
 * commitment, demo and plan pages come from timers, so those checks poll until the state arrives
 * instead of assuming it is there after a click.
 */
#include "core/i18n/Translator.h"
#include "core/secrets/KeyStoreItems.h"
#include "core/secrets/SecretStore.h"
#include "features/auth/AuthProviders.h"
#include "features/onboarding/screens/OnboardingScreen.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Member order matters here: the container is given a pointer to keys, and the screen is given the
// container and a callback into the Rig. Keys are therefore declared first and destroyed last.
class Rig {
public:
    Rig() : container({overrideWithValue(credentialStoreProvider, static_cast<SecretStore*>(&keys))}) {
        // The translator is a shared instance, so the language is loaded before the screen is
        // built and later calls to translate() in a test use the same one.
        Translator::instance().load(QStringLiteral("fr"));
        screen = std::make_unique<OnboardingScreen>(container, [this] { ++completed; });
        screen->resize(390, 844);
        screen->show();
        QCoreApplication::processEvents();
    }
    ~Rig() {
        // The screen goes first, then the background work is drained while keys and container
        // still exist. Left to the member destructors alone, pending work could outlive the store
        // it uses.
        screen.reset();
        test::drainBackgroundWork();
    }
    // Several widgets may carry the same name, so the first visible one counts. A widget inside a
    // hidden page is not visible in Qt, which is why null can stand for a button that the current
    // page does not show.
    QWidget* find(const char* name) const {
        for (QWidget* w : screen->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisible()) return w;
        return nullptr;
    }
    void tap(const char* name) {
        QWidget* w = find(name);
        // A failed ASSERT leaves tap() only. The calling test runs on with the failure recorded,
        // so a missing button often shows up again as a wrong page number.
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, 8));
        QCoreApplication::processEvents();
    }
    void tapNext() { tap("onboardingNext"); }
    // Finishes and waits for the writes to end; true when all succeeded.
    bool finish(const char* button) {
        bool ended = false, ok = false;
        QObject::connect(screen.get(), &OnboardingScreen::finishEnded, screen.get(), [&](bool s) {
            ended = true;
            ok = s;
        });
        tap(button);
        // If the signal does not arrive in time, the wait records a failure and ok is still false,
        // so the caller sees an unsuccessful finish.
        EXPECT_TRUE(test::waitUntil([&] { return ended; }));
        return ok;
    }
    // Through the pages to the last one, choosing everything.
    void walkToReady() {
        // The walk goes from page 0 to 1, picks a role, goes to 2, picks a need, then takes three
        // steps through 3 and 4 to 5. The commitment leads to 6 without a Next, and two more steps
        // reach 8.
        tapNext();
        tap("choice_legal");
        tapNext();
        tap("choice_evidence");
        tapNext();
        tapNext();
        tapNext();
        tap("commitment_high");
        // Page 5 has no Next button, so tapping before the timed move to page 6 would find nothing
        // to click.
        ASSERT_TRUE(test::waitUntil([&] { return screen->currentPage() == 6; }));
        tapNext();
        tapNext();
        ASSERT_EQ(screen->currentPage(), 8);
    }

    InMemorySecretStore keys;
    ProviderContainer container;
    std::unique_ptr<OnboardingScreen> screen;
    int completed = 0;
};

TEST(OnboardingScreen, NextWaitsForAChoiceOnTheRoleAndNeedPages) {
    Rig rig;
    rig.tapNext();
    ASSERT_EQ(rig.screen->currentPage(), 1);
    rig.tapNext();
    EXPECT_EQ(rig.screen->currentPage(), 1) << "inert until a role is chosen";
    rig.tap("choice_creator");
    rig.tap("choice_legal");
    // The second tap replaces the first choice. The role is held as a translation key, not as the
    // displayed text, so it does not depend on the language.
    EXPECT_EQ(rig.screen->role(), std::optional<QString>("onboarding.q1.choice_legal"));
    rig.tapNext();
    ASSERT_EQ(rig.screen->currentPage(), 2);
    rig.tapNext();
    EXPECT_EQ(rig.screen->currentPage(), 2);
    rig.tap("choice_ip");
    rig.tapNext();
    ASSERT_EQ(rig.screen->currentPage(), 3);
    // The mirror repeats the translated role.
    auto* mirror = qobject_cast<QLabel*>(rig.find("mirrorDesc"));
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(mirror->text().contains(translate("onboarding.q1.choice_legal")));
}

TEST(OnboardingScreen, SkipOnlyOnTheFirstMirrorAndDemoPages) {
    const std::vector<bool> expected = {true, false, false, true, true, false, false, false, false};
    for (int page = 0; page < 9; ++page) {
        // A fresh screen for each page keeps one walk from affecting the next, at the cost of
        // repeating the earlier steps.
        Rig r;
        for (int i = 0; i < page; ++i) {
            if (r.screen->currentPage() == 1) r.tap("choice_legal");
            if (r.screen->currentPage() == 2) r.tap("choice_ip");
            // Page 5 moves on by its own timer, so this branch waits and does not call next() as
            // well. A step added on top of the timed move would overshoot the page being checked.
            if (r.screen->currentPage() == 5) {
                r.tap("commitment_low");
                ASSERT_TRUE(test::waitUntil([&] { return r.screen->currentPage() == 6; }));
            } else {
                r.screen->next();
            }
        }
        ASSERT_EQ(r.screen->currentPage(), page);
        EXPECT_EQ(r.find("onboardingSkip") != nullptr, expected[static_cast<std::size_t>(page)]) << page;
        EXPECT_EQ(r.find("onboardingNext") != nullptr, page != 5 && page != 8) << page;
    }
}

TEST(OnboardingScreen, CommitmentMovesOnOnce420msAfterTheFirstTap) {
    Rig rig;
    for (int i = 0; i < 5; ++i) {
        if (rig.screen->currentPage() == 1) rig.tap("choice_legal");
        if (rig.screen->currentPage() == 2) rig.tap("choice_ip");
        rig.screen->next();
    }
    ASSERT_EQ(rig.screen->currentPage(), 5);
    QElapsedTimer since;
    rig.tap("commitment_high");
    since.start();
    QTest::qWait(200);
    rig.tap("commitment_low");
    QTest::qWait(100);
    // A loaded machine may overrun the wait; only an early move is a fault.
    if (since.elapsed() < 400) {
        EXPECT_EQ(rig.screen->currentPage(), 5) << "not before 420 ms";
    }
    ASSERT_TRUE(test::waitUntil([&] { return rig.screen->currentPage() == 6; }));
    // If the second tap, at about 200 ms, had started a timer of its own, it would fire near 620
    // ms. Waiting 600 ms after the move at about 420 ms reaches roughly 1020 ms, late enough to
    // see page 6 turn into 7.
    QTest::qWait(600);
    EXPECT_EQ(rig.screen->currentPage(), 6) << "the second tap moves nothing: page 6 is not skipped";
    // The late tap still changes the answer, although it has no effect on the move.
    EXPECT_EQ(rig.screen->commitment(), std::optional<QString>("onboarding.commitment.choice_low"));
}

TEST(OnboardingScreen, DemoAndPlanLightUpOnTheirTimers) {
    Rig rig;
    for (int i = 0; i < 4; ++i) {
        if (rig.screen->currentPage() == 1) rig.tap("choice_legal");
        if (rig.screen->currentPage() == 2) rig.tap("choice_ip");
        rig.screen->next();
    }
    // On arrival at page 4 the step is -1, meaning nothing is lit yet. It then climbs to 3 without
    // further input.
    EXPECT_EQ(rig.screen->demoStep(), -1);
    ASSERT_TRUE(test::waitUntil([&] { return rig.screen->demoStep() == 3; }));
    rig.screen->next();
    rig.tap("commitment_medium");
    ASSERT_TRUE(test::waitUntil([&] { return rig.screen->planStep() == 3; }));
}

TEST(OnboardingScreen, EachFinishWritesItsItems) {
    using Items = std::map<std::string, std::string>;
    {
        Rig rig;
        EXPECT_TRUE(rig.finish("onboardingSkip"));
        // Comparing the whole map also shows that skipping stores no answers, not even empty ones.
        EXPECT_EQ(rig.keys.items(), (Items{{keystore::kHasCompletedOnboarding, "true"}}));
        EXPECT_EQ(rig.completed, 1);
    }
    {
        Rig rig;
        rig.walkToReady();
        EXPECT_TRUE(rig.finish("readyExplore"));
        EXPECT_EQ(rig.keys.items(), (Items{{keystore::kHasCompletedOnboarding, "true"},
                                           {keystore::kOnboardingRole, "onboarding.q1.choice_legal"},
                                           {keystore::kOnboardingNeed, "onboarding.q2.choice_evidence"},
                                           {keystore::kOnboardingCommitment, "onboarding.commitment.choice_high"}}));
        EXPECT_EQ(rig.completed, 1);
    }
    {
        Rig rig;
        rig.walkToReady();
        EXPECT_TRUE(rig.finish("readyStart"));
        // The four items of the explore road plus the pending first action make five.
        EXPECT_EQ(rig.keys.items().size(), 5u);
        EXPECT_EQ(rig.keys.items().at(keystore::kPendingFirstAction), "notarisation");
        EXPECT_EQ(rig.completed, 1);
    }
}

TEST(OnboardingScreen, AFailedWriteKeepsTheScreenAndATapTriesAgain) {
    Rig rig;
    rig.walkToReady();
    rig.keys.setFailing(true);
    EXPECT_FALSE(rig.finish("readyStart"));
    // The completion callback depends on the writes succeeding. On failure the user stays on page
    // 8, where the same button can be tapped again.
    EXPECT_EQ(rig.completed, 0);
    EXPECT_EQ(rig.screen->currentPage(), 8);
    rig.keys.setFailing(false);
    EXPECT_TRUE(rig.finish("readyStart"));
    EXPECT_EQ(rig.completed, 1);
    EXPECT_EQ(rig.keys.items().at(keystore::kPendingFirstAction), "notarisation");
}

} // namespace
} // namespace tw
