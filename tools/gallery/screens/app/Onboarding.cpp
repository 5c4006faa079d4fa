// The first-run onboarding: src/features/onboarding/screens.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/secrets/SecretStore.h"
#include "features/auth/AuthProviders.h"
#include "features/onboarding/screens/OnboardingScreen.h"

#include <QTest>

namespace tw::gallery {
namespace {

// The screen moved to `page`, choosing on the way; `wait` lets its animations run.
Builder onboarding(int page, int wait = 0, bool choose = true) {
    // The lambda copies page, wait and choose, so the Builder can run long after onboarding() has
    // returned. Overrides go in first and the screen is made last, because it is built on the
    // scene's container; the steps to the wanted page wait until the screen is shown.
    return [=](Scene& scene) -> QWidget* {
        auto keys = std::make_shared<InMemorySecretStore>();
        scene.override(overrideWithValue(credentialStoreProvider, static_cast<SecretStore*>(keys.get())));
        // The override holds only a raw pointer, so this empty callback is what keeps the store
        // alive: its capture owns it for as long as the scene keeps the callback.
        scene.atEnd([keys] {});
        scene.afterShown([=](QWidget* screen) {
            auto* s = static_cast<OnboardingScreen*>(screen);
            for (int i = 0; i < page; ++i) {
                // A name that is not found is skipped silently. The click lands at (10, 10) in the
                // widget's own coordinates, not at its centre.
                const auto tap = [s](const char* name) {
                    if (auto* w = s->findChild<QWidget*>(QString::fromLatin1(name))) {
                        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
                    }
                };
                if (choose && s->currentPage() == 1) tap("choice_legal");
                if (choose && s->currentPage() == 2) tap("choice_evidence");
                // With choose false the walk stops on page 1, however large page is.
                if (s->currentPage() == 1 && !choose) break;
                // This page is left by tapping a choice instead of calling next(); the wait gives
                // the tap's effect time before currentPage() is read again.
                if (s->currentPage() == OnboardingScreen::kCommitmentPage) {
                    tap("commitment_high");
                    QTest::qWait(500);
                } else {
                    s->next();
                }
                QCoreApplication::processEvents();
            }
            if (wait > 0) QTest::qWait(wait);
        });
        return new OnboardingScreen(scene.container(), [] {});
    };
}

void install(Gallery& g) {
    g.add("onboarding_screen", "problem", onboarding(0));
    g.add("onboarding_screen", "role_unchosen", onboarding(1, 0, false));
    // The walk taps a choice only on its way out of a page, so it would arrive on page 1 with
    // nothing chosen. This scene therefore adds its own click after the same walk.
    g.add("onboarding_screen", "role_chosen", [](Scene& scene) -> QWidget* {
        QWidget* screen = onboarding(1, 0, false)(scene);
        scene.afterShown([](QWidget* s) {
            if (auto* w = s->findChild<QWidget*>(QStringLiteral("choice_legal"))) QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
        });
        return screen;
    });
    g.add("onboarding_screen", "need", onboarding(2));
    g.add("onboarding_screen", "mirror", onboarding(3));
    g.add("onboarding_screen", "demo_start", onboarding(4));
    // Same page as demo_start; only the 2400 ms wait sets the two pictures apart.
    g.add("onboarding_screen", "demo_done", onboarding(4, 2400));
    g.add("onboarding_screen", "commitment", onboarding(5));
    g.add("onboarding_screen", "plan_done", onboarding(6, 1600));
    g.add("onboarding_screen", "pricing", onboarding(7));
    g.add("onboarding_screen", "ready", onboarding(8));
}

} // namespace
} // namespace tw::gallery

// The macro stands outside the namespaces here, so install needs its qualified name.
TW_GALLERY_SCREENS(onboarding, tw::gallery::install);
