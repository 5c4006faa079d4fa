/*
 * Drives the gate that picks the screen a user sees from the session, the second factor, the
 * phrase, the onboarding, the maintenance flag and the unlock flag. Tests prepare an answer on the
 * rig's fakes, trigger a change by a sign-in or an invalidated provider, let events settle, then
 * compare the chosen screen and the widgets built. Others stack routes above the gate to see which
 * changes remove them, or send window and session events with a hand-moved clock to see when the
 * application locks again. The answer must be prepared before the change that makes the gate ask
 * for it.
 */
#include "GateTestSupport.h"

#include "core/log/DiagnosticLogger.h"
#include "features/auth/screens/MfaEnrollmentScreen.h"
#include "features/auth/screens/PhoneField.h"
#include "features/auth/screens/signin/LoginScreen.h"
#include "features/auth/screens/unlock/BiometricUnlockScreen.h"
#include "features/home/screens/HomeScreen.h"
#include "features/onboarding/OnboardingCompleted.h"
#include "features/onboarding/screens/OnboardingScreen.h"
#include "features/sovereignty/screens/SovereignSetupScreen.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace tw {
namespace {

using test::GateRig;

// Diagnostic lines logged since the watch began (the log file is not open in tests).
struct LogWatch {
    // Taken at construction, so a watch declared after the rig has reached a screen ignores the
    // lines of that set-up.
    std::size_t start = DiagnosticLogger::pendingLines().size();
    bool has(const std::string& part) const {
        const auto all = DiagnosticLogger::pendingLines();
        for (std::size_t i = start; i < all.size(); ++i) {
            if (all[i].find(part) != std::string::npos) return true;
        }
        return false;
    }
};

TEST(AuthCheckerTest, ANewAccountWalksThroughEveryScreenToTheHome) {
    GateRig rig;
    rig.mfa.ready(false);
    rig.phrase.ready(false);
    rig.start();
    EXPECT_EQ(rig.screen(), GateScreen::Login);

    rig.container->read(pendingPhoneNumberProvider)->set(QStringLiteral("+33612345678"));
    rig.auth->signIn("uid-1");
    GateRig::settle();
    EXPECT_EQ(rig.screen(), GateScreen::MfaEnrollment);
    EXPECT_EQ(rig.shownText(), QStringLiteral("+33612345678"));
    // Cleared so that the list holds just what is built from here on; an empty list then proves
    // that the shown widget was kept.
    rig.built.clear();
    rig.container->read(pendingPhoneNumberProvider)->set(std::nullopt);
    GateRig::settle();
    EXPECT_TRUE(rig.built.empty()) << "the enrolment screen keeps its state";

    // The enrolment sets the unlock flag and refreshes the second-factor
    // state: the enrolment screen stays until the new value arrives.
    rig.mfa.pending();
    rig.unlock();
    rig.container->invalidate(mfaEnabledProvider);
    GateRig::settle();
    EXPECT_EQ(rig.screen(), GateScreen::MfaEnrollment);
    rig.built.clear();
    rig.mfa.resolve(true);
    GateRig::settle();
    EXPECT_EQ(rig.screen(), GateScreen::SovereignSetup);
    // The list covers the time since the answer was still open, so a waiting screen shown for a
    // moment would appear in it.
    EXPECT_EQ(rig.built, (std::vector<std::string>{"SovereignSetupScreen"})) << "no waiting screen in between";

    rig.phrase.ready(true);
    rig.container->invalidate(sovereignIdentityStateProvider);
    rig.settleShown();
    EXPECT_EQ(rig.screen(), GateScreen::Onboarding);

    // The callback is filled when the onboarding screen is built; calling an empty std::function
    // would throw.
    ASSERT_TRUE(rig.onboardingDone);
    rig.onboardingDone();
    rig.settleShown();
    EXPECT_EQ(rig.screen(), GateScreen::Home);
    // The gate's move to the home screen is backed by a stored item, written as the text "true".
    EXPECT_EQ(rig.keys.read("has_completed_onboarding"), "true");

    rig.auth->signOut();
    GateRig::settle();
    EXPECT_EQ(rig.screen(), GateScreen::Login);
}

TEST(AuthCheckerTest, ASignInAfterASignOutWaitsForItsOwnSecondFactorAnswer) {
    // Signed out, the second-factor answer is "no": the next sign-in must not
    // show the enrolment to an enrolled account while its own answer comes.
    GateRig rig;
    rig.start();
    // The first user comes back at the end, so an answer remembered for a known account would be
    // caught too.
    for (const char* uid : {"uid-1", "uid-2", "uid-1"}) {
        rig.mfa.ready(false); // the answer while nobody is signed in
        rig.auth->signOut();
        GateRig::settle();
        EXPECT_EQ(rig.screen(), GateScreen::Login);

        // Held back before the sign-in, so the gate has nothing but the signed-out "no" to go by
        // and must not use it.
        rig.mfa.pending();
        rig.built.clear();
        rig.auth->signIn(uid);
        GateRig::settle();
        EXPECT_EQ(rig.screen(), GateScreen::Waiting) << uid;
        rig.mfa.resolve(true);
        rig.settleShown();
        EXPECT_EQ(rig.screen(), GateScreen::BiometricUnlock) << uid;
        // Counts over everything built since the sign-in, so even an enrolment screen replaced at
        // once is noticed.
        EXPECT_EQ(std::count(rig.built.begin(), rig.built.end(), "MfaEnrollmentScreen"), 0) << uid;
    }
}

TEST(AuthCheckerTest, ProviderFailuresShowTheirMessageOrLetTheUserThrough) {
    {
        GateRig rig;
        rig.auth->signIn("uid-1");
        rig.mfa.fail("no network");
        rig.start();
        EXPECT_EQ(rig.screen(), GateScreen::Message);
        EXPECT_EQ(rig.gate->choice().messageKey, QStringLiteral("ui.main.erreur_mfa"));
        EXPECT_EQ(rig.gate->choice().errorText, QStringLiteral("Exception: no network"));
    }
    {
        GateRig rig;
        // Nobody is signed in here: a failed device check is shown ahead of the login screen.
        rig.compromised.fail("check broke");
        rig.start();
        EXPECT_EQ(rig.screen(), GateScreen::Message);
        EXPECT_EQ(rig.gate->choice().messageKey, QStringLiteral("ui.main.erreur_securite"));
    }
    {
        // The onboarding's write fails: the home screen all the same.
        GateRig rig;
        rig.auth->signIn("uid-1");
        rig.start();
        rig.unlock();
        rig.settleShown();
        ASSERT_EQ(rig.screen(), GateScreen::Onboarding);
        // Switched on once the onboarding is on screen, so the write of its completion is what
        // fails.
        rig.keys.setFailing(true);
        rig.onboardingDone();
        rig.settleShown();
        EXPECT_EQ(rig.screen(), GateScreen::Home);
        // The error stays in the provider's state although the user is let through.
        EXPECT_TRUE(rig.container->read(onboardingCompletedProvider)->state().hasError());
    }
}

TEST(AuthCheckerTest, MaintenanceTurnedOnRemovesEveryRouteAbove) {
    GateRig rig;
    rig.reachHome();
    ASSERT_EQ(rig.screen(), GateScreen::Home);
    rig.navigator->push(createDesktopRoute(new QLabel(QStringLiteral("hub"))));
    rig.navigator->push(createPageRoute(new QLabel(QStringLiteral("help"))));
    // The flag changes before the signal goes out, so a gate that reads it on the signal finds the
    // new value.
    rig.maintenance = true;
    rig.maintenanceSignals->fire();
    GateRig::settle();
    EXPECT_EQ(rig.screen(), GateScreen::Maintenance);
    // From three routes, the gate and the two pushed above, down to the gate's own.
    EXPECT_EQ(rig.navigator->depth(), 1);
    EXPECT_EQ(rig.navigator->currentWidget(), rig.gate) << "the gate's route is never removed";
}

TEST(AuthCheckerTest, AWaitThatReturnsToTheSameScreenRemovesNothing) {
    GateRig rig;
    rig.reachHome();
    rig.navigator->push(createDesktopRoute(new QLabel(QStringLiteral("hub"))));

    // A dependency of the second-factor state changes: the gate waits, then
    // comes back to the home screen with the hub still stacked above it.
    rig.mfa.pending();
    rig.container->invalidate(test::mfaDependencyProvider);
    GateRig::settle();
    EXPECT_EQ(rig.screen(), GateScreen::Waiting);
    // The gate and the hub: waiting counts as a passing state and must not clear what the user has
    // open.
    EXPECT_EQ(rig.navigator->depth(), 2);
    rig.mfa.resolve(true);
    GateRig::settle();
    EXPECT_EQ(rig.screen(), GateScreen::Home);
    EXPECT_EQ(rig.navigator->depth(), 2);

    // The login screen's own route (the second-factor screen it pushed)
    // stays while the choice stays the same.
    rig.auth->signOut();
    GateRig::settle();
    ASSERT_EQ(rig.screen(), GateScreen::Login);
    EXPECT_EQ(rig.navigator->depth(), 1) << "the change to the login screen removed the hub";
    rig.navigator->push(createPageRoute(new QLabel(QStringLiteral("second factor"))));
    // Makes the gate decide again with the same result; routes are removed on a change of screen,
    // not on each decision.
    rig.container->invalidate(isDeviceCompromisedProvider);
    GateRig::settle();
    EXPECT_EQ(rig.screen(), GateScreen::Login);
    EXPECT_EQ(rig.navigator->depth(), 2);
}

TEST(AuthCheckerTest, RelocksAfterTwoWholeSecondsInTheBackground) {
    struct Case {
        int pausedMs;
        bool locks;
        const char* duration;
    };
    // The time away is counted in whole seconds: 1900 ms gives 1, below the limit of 2, while 2000
    // ms gives exactly 2 and locks.
    for (const Case c : {Case{1900, false, "Durée: 1 secondes."}, Case{2000, true, "Durée: 2 secondes."},
                         Case{60000, true, "Durée: 60 secondes."}}) {
        SCOPED_TRACE(c.pausedMs);
        GateRig rig;
        rig.reachHome();
        rig.navigator->push(createDesktopRoute(new QLabel(QStringLiteral("hub"))));
        LogWatch log;
        rig.lifecycle().handle(DesktopEvent::WindowMinimised);
        EXPECT_TRUE(rig.gate->isPaused());
        EXPECT_TRUE(log.has("[AUTH_CHECKER] App mise en pause en arrière-plan."));
        // Moves the rig's clock, so the minute in the last case costs no real time.
        rig.clock->advance(std::chrono::milliseconds(c.pausedMs));
        rig.lifecycle().handle(DesktopEvent::WindowRestored);
        GateRig::settle();
        EXPECT_TRUE(log.has(c.duration));
        EXPECT_FALSE(rig.gate->isPaused());
        EXPECT_EQ(rig.unlocked(), !c.locks);
        EXPECT_EQ(rig.screen(), c.locks ? GateScreen::BiometricUnlock : GateScreen::Home);
        // Without a lock the gate and the hub remain, a depth of 2; with one the screen changes
        // and the hub goes.
        EXPECT_EQ(rig.navigator->depth(), c.locks ? 1 : 2) << "a relock removes the hub";
        EXPECT_EQ(log.has("[AUTH_CHECKER] Reprise rapide (< 2s). Pas de verrouillage requis."), !c.locks);
    }
}

TEST(AuthCheckerTest, ASessionLockPausesLikeAMinimisedWindow) {
    GateRig rig;
    rig.reachHome();
    rig.lifecycle().handle(DesktopEvent::ApplicationDeactivated);
    rig.lifecycle().handle(DesktopEvent::SessionLocked);
    rig.clock->advance(std::chrono::seconds(30));
    // The window lost its focus before the session was locked, so unlocking brings back visibility
    // but not activity. The 30 seconds are judged once the activation follows.
    rig.lifecycle().handle(DesktopEvent::SessionUnlocked);
    GateRig::settle();
    EXPECT_TRUE(rig.unlocked()) << "visible again but not yet active: not resumed";
    rig.lifecycle().handle(DesktopEvent::ApplicationActivated);
    GateRig::settle();
    EXPECT_FALSE(rig.unlocked());
    EXPECT_EQ(rig.screen(), GateScreen::BiometricUnlock);
}

TEST(AuthCheckerTest, NoRelockWithoutAPauseOrWithoutAnEnrolledUser) {
    {
        // Focus leaves and comes back (a prompt, another window): never a lock.
        GateRig rig;
        rig.reachHome();
        LogWatch log;
        rig.lifecycle().handle(DesktopEvent::ApplicationDeactivated);
        // Far beyond the two seconds, yet losing focus alone starts no count; that takes a
        // minimised window or a locked session.
        rig.clock->advance(std::chrono::minutes(10));
        rig.lifecycle().handle(DesktopEvent::ApplicationActivated);
        GateRig::settle();
        EXPECT_TRUE(rig.unlocked());
        EXPECT_TRUE(log.has("Reprise sans passage par \"paused\""));
    }
    struct Case {
        const char* name;
        std::function<void(GateRig&)> set;
    };
    // Each case begins at the home screen with the unlock flag set, then takes away one condition
    // for a relock: a second factor known to be enrolled, or a signed-in user.
    const Case cases[] = {
        {"no second factor", [](GateRig& r) { r.mfa.ready(false); }},
        {"second factor still loading", [](GateRig& r) { r.mfa.pending(); }},
        {"second factor failed", [](GateRig& r) { r.mfa.fail("offline"); }},
        {"signed out", [](GateRig& r) { r.auth->signOut(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateRig rig;
        rig.reachHome();
        c.set(rig);
        // Makes the gate load the second-factor state again, so that it works with the answer just
        // set.
        rig.container->invalidate(test::mfaDependencyProvider);
        GateRig::settle();
        rig.lifecycle().handle(DesktopEvent::WindowMinimised);
        // Five seconds after a real pause would be enough to lock an enrolled user, so the time
        // away cannot be the reason for staying unlocked.
        rig.clock->advance(std::chrono::seconds(5));
        rig.lifecycle().handle(DesktopEvent::WindowRestored);
        GateRig::settle();
        EXPECT_TRUE(rig.unlocked());
        EXPECT_NE(rig.screen(), GateScreen::BiometricUnlock);
    }
}

TEST(AuthCheckerTest, LogsItsLifecycleObserver) {
    // Declared outside the block so that it is still there for the line logged when the rig, and
    // the gate with it, is destroyed.
    LogWatch log;
    {
        GateRig rig;
        rig.start();
        EXPECT_TRUE(log.has("[AUTH_CHECKER] Observateur de cycle de vie enregistré."));
        rig.lifecycle().handle(DesktopEvent::ApplicationDeactivated);
        EXPECT_TRUE(log.has("[AUTH_CHECKER] Changement de cycle de vie : resumed -> inactive."));
    }
    EXPECT_TRUE(log.has("[AUTH_CHECKER] Observateur de cycle de vie retiré."));
}

TEST(GateScreenFactoriesTest, DefaultsBuildEveryGateScreen) {
    GateRig rig;
    GateContext context{*rig.container, *rig.navigator};
    GateScreenFactories f = GateScreenFactories::defaults();
    // The factories return plain pointers without a parent, so the test owns each widget. Being
    // declared after the rig, they are destroyed before the container and the navigator they were
    // built with.
    std::unique_ptr<QWidget> login(f.login(context));
    EXPECT_NE(qobject_cast<LoginScreen*>(login.get()), nullptr);
    std::unique_ptr<QWidget> unlock(f.biometricUnlock(context));
    EXPECT_NE(qobject_cast<BiometricUnlockScreen*>(unlock.get()), nullptr);
    std::unique_ptr<QWidget> enrolment(f.mfaEnrollment(context, QStringLiteral("+33612345678")));
    auto* enrol = qobject_cast<MfaEnrollmentScreen*>(enrolment.get());
    ASSERT_NE(enrol, nullptr);
    EXPECT_EQ(enrol->phoneField()->internationalNumber(), QStringLiteral("+33612345678")) << "the number handed over";

    std::unique_ptr<QWidget> setup(f.sovereignSetup(context));
    EXPECT_NE(qobject_cast<SovereignSetupScreen*>(setup.get()), nullptr);
    std::unique_ptr<QWidget> home(f.home(context));
    EXPECT_NE(qobject_cast<HomeScreen*>(home.get()), nullptr);
    // An empty callback is enough here, since the screen is built but not completed.
    std::unique_ptr<QWidget> onboarding(f.onboarding(context, [] {}));
    ASSERT_NE(qobject_cast<OnboardingScreen*>(onboarding.get()), nullptr);
    std::unique_ptr<QWidget> message(f.message(context, QStringLiteral("Erreur de session : boom")));
    EXPECT_EQ(qobject_cast<GateMessageScreen*>(message.get())->text(), QStringLiteral("Erreur de session : boom"));
}

} // namespace
} // namespace tw
