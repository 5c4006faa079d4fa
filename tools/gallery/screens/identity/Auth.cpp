// Screens of src/features/auth.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/screens/EmailVerificationScreen.h"
#include "features/auth/screens/MfaVerificationScreen.h"
#include "features/auth/screens/SmsCodeBoxes.h"

#include <QLineEdit>
#include <QTest>

namespace tw::gallery {
namespace {

// Shows the second-factor and email verification screens in fixed states, one per row of install.
// Each builder captures its arguments and returns a function that, given a Scene, swaps the
// service provider for a fake and then creates the screen on the scene's container. Input that a
// state needs is queued with afterShown, so it acts on the screen once shown. A fake told to hold
// its answer is let go by the release registered with atEnd.
MfaChallenge challenge() {
    return MfaChallenge{"gallery-pending", "gallery-enrolment", "+33 6 •• •• •5 78", true};
}

// A verification screen over a fake service answering as told.
Builder verification(FakeMfaService::Answer send, FakeMfaService::Answer verify, const QString& typed = {}) {
    return [=](Scene& scene) -> QWidget* {
        auto service = std::make_shared<FakeMfaService>();
        service->send = send;
        service->verify = verify;
        scene.override(overrideWithValue(mfaServiceProvider, std::shared_ptr<MfaService>(service)));
        scene.atEnd([service] { service->hold->release(); });
        if (!typed.isEmpty()) {
            scene.afterShown([typed](QWidget* screen) {
                auto* boxes = screen->findChild<SmsCodeBoxes*>();
                boxes->box(0)->setFocus();
                for (const QChar digit : typed) {
                    // Focus is read again for each digit, so a key follows any move the previous
                    // one caused. Box 0 takes the key when the application has no focused widget.
                    QWidget* focused = QApplication::focusWidget();
                    QTest::keyClick(focused ? focused : boxes->box(0), digit.toLatin1());
                }
            });
        }
        return new MfaVerificationScreen(scene.container(), challenge());
    };
}

// The technical details after a long press: copied, with the toast.
Builder copiedDetails() {
    return [](Scene& scene) -> QWidget* {
        // The inner builder is called at once on this same scene, so its override and its release
        // are registered here. Both answers refuse, as in the send_failed row.
        QWidget* screen = verification(FakeMfaService::Answer::Refuse, FakeMfaService::Answer::Refuse)(scene);
        scene.afterShown([](QWidget* shown) {
            auto* details = shown->findChild<LongPressFrame*>(QStringLiteral("technicalDetails"));
            QTest::mousePress(details, Qt::LeftButton);
            // Outlasts the long-press time by 50 ms while the event loop runs; releasing sooner
            // would end the press before it counts as long.
            QTest::qWait(LongPressFrame::kLongPressMs + 50);
            QTest::mouseRelease(details, Qt::LeftButton);
        });
        return screen;
    };
}

Builder emailVerification(bool holdSending) {
    return [=](Scene& scene) -> QWidget* {
        auto auth = std::make_shared<FakeFirebaseAuth>();
        auth->user = firebase::AuthUser{"gallery-user", "camille.durand@example.fr", false, {}};
        auth->holdEmail = holdSending;
        scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
        scene.atEnd([auth] { auth->hold->release(); });
        return new EmailVerificationScreen(scene.container(), [] {}, [] {});
    };
}

void install(Gallery& g) {
    using A = FakeMfaService::Answer;
    g.add("mfa_verification_screen", "sending", verification(A::Hold, A::Refuse));
    g.add("mfa_verification_screen", "waiting", verification(A::Succeed, A::Refuse));
    g.add("mfa_verification_screen", "typing", verification(A::Succeed, A::Refuse, QStringLiteral("482")));
    g.add("mfa_verification_screen", "verifying", verification(A::Succeed, A::Hold, QStringLiteral("482913")));
    // Same digits as the row above; only the verify answer differs, Hold keeping the check pending
    // and Refuse ending it.
    g.add("mfa_verification_screen", "wrong_code", verification(A::Succeed, A::Refuse, QStringLiteral("482913")));
    g.add("mfa_verification_screen", "send_failed", verification(A::Refuse, A::Refuse));
    g.add("mfa_verification_screen", "details_copied", copiedDetails());
    g.add("email_verification_screen", "sent", emailVerification(false));
    g.add("email_verification_screen", "sending", emailVerification(true));
}

} // namespace
TW_GALLERY_SCREENS(auth, install);
} // namespace tw::gallery
