// The root gate changing screen (maintenance, forced update, session end,
// unlock) while the unlock screen's prompt runs its own loop or the
// enrolment screen's session-expired dialog is open, and that dialog's
// button pressed after the gate replaced its screen.
#include "StressSupport.h"

#include "core/platform/Facilities.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/mfa/MfaService.h"
#include "features/auth/screens/MfaEnrollmentScreen.h"
#include "features/auth/screens/unlock/BiometricUnlockScreen.h"
#include "main/gate/GateTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <utility>

namespace tw {
namespace {

using namespace test;

// Device-owner authentication as the desktop asks it: a modal dialog on the
// screen, whose loop runs until it is answered or its parent goes.
class DialogPrompt final : public platform::LocalAuthFacility {
public:
    int holdMs = 20;
    bool answer = false;
    int prompts = 0;
    // Run inside the dialog's loop, `whileOpenAfterMs` after it opened.
    std::function<void()> whileOpen;
    int whileOpenAfterMs = 0;
    bool isAvailable() const override { return true; }
    bool canCheckBiometrics() override { return false; }
    bool isDeviceSupported() override { return true; }
    bool authenticate(QWidget* parent, const platform::DeviceOwnerPromptTexts&) override {
        ++prompts;
        QPointer<QDialog> dialog = new QDialog(parent);
        dialog->setObjectName(QStringLiteral("stressPrompt"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QTimer::singleShot(holdMs, dialog, [d = dialog.data(), this] { answer ? d->accept() : d->reject(); });
        if (whileOpen) QTimer::singleShot(whileOpenAfterMs, dialog, std::exchange(whileOpen, nullptr));
        const int result = dialog->exec();
        return result == QDialog::Accepted;
    }
};

// Every enrolment request answers that the session is too old.
class ExpiredSession final : public MfaService {
public:
    void verifyPhoneNumberForEnrollment(const std::string&, const OnCodeSent&, const OnAuthError& onError) override {
        onError(firebase::FirebaseAuthException("requires-recent-login", ""));
    }
};

// The gate over fakes it reads, with the real unlock and enrolment screens.
struct Rig {
    std::shared_ptr<FakeFirebaseAuth> auth = std::make_shared<FakeFirebaseAuth>();
    InMemorySecretStore keys;
    InMemorySecretStore credentials;
    FutureSwitch compromised, update, mfa, phrase;
    bool maintenance = false;
    test::ManualSignals* maintenanceSignals = nullptr;
    DialogPrompt prompt;
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    Navigator* navigator = nullptr;
    AuthChecker* gate = nullptr;

    Rig() {
        mfa.ready(true);
        phrase.ready(true);
        keys.write("has_completed_onboarding", "true");
        std::vector<ProviderOverride> o;
        o.push_back(overrideWith(isDeviceCompromisedProvider, [this](Ref&) { return compromised.current(); }));
        o.push_back(overrideWith(updateRequiredProvider, [this](Ref&) { return update.current(); }));
        o.push_back(overrideWith(maintenanceModeProvider, [this](Ref&) {
            auto signals = std::make_unique<test::ManualSignals>();
            maintenanceSignals = signals.get();
            return std::make_shared<MaintenanceModeNotifier>(
                maintenanceModeStream([this] { return maintenance; }, std::move(signals)));
        }));
        o.push_back(overrideWithValue<std::shared_ptr<firebase::FirebaseAuth>>(firebaseAuthProvider, auth));
        o.push_back(overrideWithValue<SecretStore*>(credentialStoreProvider, &keys));
        o.push_back(overrideWith(mfaEnabledProvider, [this](Ref&) { return mfa.current(); }));
        o.push_back(overrideWith(sovereignIdentityStateProvider, [this](Ref&) { return phrase.current(); }));
        o.push_back(overrideWithValue<platform::LocalAuthFacility*>(localAuthFacilityProvider, &prompt));
        o.push_back(overrideWithValue(mfaServiceProvider, std::shared_ptr<MfaService>(std::make_shared<ExpiredSession>())));
        container = std::make_unique<ProviderContainer>(std::move(o));

        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        GateScreenFactories f = GateScreenFactories::defaults();
        const auto label = [](const char* name) {
            return [name](GateContext&) -> QWidget* {
                auto* l = new QLabel(QString::fromLatin1(name));
                l->setObjectName(QString::fromLatin1(name));
                return l;
            };
        };
        // Only the two screens under test are real; the others stand still.
        f.maintenance = label("MaintenanceScreen");
        f.forceUpdate = label("ForceUpdateScreen");
        f.login = label("LoginScreen");
        f.sovereignSetup = label("SovereignSetupScreen");
        f.onboarding = [](GateContext&, std::function<void()>) -> QWidget* { return new QLabel; };
        f.home = label("HomeScreen");
        gate = new AuthChecker(*container, *navigator, std::move(f), std::make_shared<ManualClock>());
        navigator->push(createDesktopRoute(gate));
        window.resize(390, 844);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    ~Rig() {
        window.hide();
        delete navigator;
        pump(0);
        container.reset();
    }

    GateScreen screen() const { return gate->choice().screen; }
    void unlock(bool on) { container->read(isAppUnlockedProvider)->set(on); }
    void setMaintenance(bool on) {
        maintenance = on;
        if (maintenanceSignals != nullptr) maintenanceSignals->fire();
    }
    void setUpdate(bool on) {
        update.ready(on);
        container->invalidate(updateRequiredProvider);
    }
    // The maintenance and update answers come from the background, so a
    // later "off" may be overtaken by an earlier "on": they are asked again.
    bool waitFor(GateScreen s) {
        QElapsedTimer since;
        since.start();
        return waitUntil(
            [&] {
                if (screen() == s) return true;
                if (since.elapsed() > 200) {
                    since.restart();
                    if (screen() == GateScreen::Maintenance && !maintenance) setMaintenance(false);
                    if (screen() == GateScreen::ForceUpdate) setUpdate(false);
                    if (screen() == GateScreen::Login && !auth->currentUser()) auth->signIn("uid-1");
                }
                return false;
            },
            std::chrono::seconds(10));
    }
};

// One of the changes that make the gate leave the screen it shows.
void leave(Rig& rig, int how) {
    switch (how) {
    case 0:
        rig.setMaintenance(true);
        break;
    case 1:
        rig.setUpdate(true);
        break;
    case 2:
        rig.auth->signOut();
        break;
    default:
        rig.unlock(true);
        rig.mfa.ready(true);
        rig.container->invalidate(mfaEnabledProvider);
        break;
    }
}

void comeBack(Rig& rig) {
    rig.setMaintenance(false);
    rig.setUpdate(false);
    rig.unlock(false);
    if (!rig.auth->currentUser()) rig.auth->signIn("uid-1");
}

TEST(GateLifetime, TheGateMovesOnWhileTheUnlockPromptIsOpen) {
    LateDeliveryWatch watch;
    Moments moments;
    Rig rig;
    rig.auth->signIn("uid-1");
    pump(20);
    const int n = rounds(150);
    int prompted = 0;
    for (int i = 0; i < n; ++i) {
        // The unlock screen asks at once when it shows: the round before's
        // approval would let it through before the wait below could see it.
        rig.prompt.answer = false;
        comeBack(rig);
        ASSERT_TRUE(rig.waitFor(GateScreen::BiometricUnlock))
            << "round " << i << ": the gate shows " << gateScreenName(rig.screen()) << ", maintenance notifier "
            << rig.container->read(maintenanceModeProvider)->value().value_or(-1) << ", flag " << rig.maintenance
            << ", signals " << rig.maintenanceSignals << ", user " << rig.auth->currentUser().has_value();
        rig.prompt.holdMs = 5 + moments.pick(40);
        rig.prompt.answer = moments.pick(4) == 0;
        const int before = rig.prompt.prompts;
        // The change comes while the prompt's own loop runs (or just before or after it).
        const int how = moments.pick(4);
        QObject round; // a change not made by the end of the round is dropped
        if (moments.pick(4) == 0) {
            QTimer::singleShot(moments.delayMs(30), &round, [&rig, how] { leave(rig, how); });
        } else {
            rig.prompt.whileOpenAfterMs = moments.delayMs(rig.prompt.holdMs + 5);
            rig.prompt.whileOpen = [&rig, how] { leave(rig, how); };
        }
        // The same unlock screen may stay from the round before, its prompt
        // already answered: then the change comes without one.
        waitUntil([&] { return rig.prompt.prompts > before || rig.screen() != GateScreen::BiometricUnlock; },
                  std::chrono::milliseconds(100));
        if (rig.prompt.prompts == before && rig.screen() == GateScreen::BiometricUnlock) {
            // The user asks for the prompt with the screen's button.
            auto* button = rig.gate->currentScreen()->findChild<QPushButton*>(QStringLiteral("unlockButton"));
            if (button != nullptr && button->isVisible() && button->isEnabled()) QTest::mouseClick(button, Qt::LeftButton);
        }
        if (rig.prompt.whileOpen) std::exchange(rig.prompt.whileOpen, nullptr)();
        waitUntil([&] { return rig.screen() != GateScreen::BiometricUnlock; }, std::chrono::seconds(5));
        pump(moments.delayMs(10));
        rig.prompt.whileOpen = nullptr;
        prompted += rig.prompt.prompts > before;
    }
    EXPECT_GT(prompted, n / 4) << "the prompt was open in too few rounds to tell";
}

TEST(GateLifetime, TheGateMovesOnWhileTheSessionExpiredDialogIsOpen) {
    LateDeliveryWatch watch;
    Moments moments;
    Rig rig;
    rig.unlock(true);
    const int n = rounds(300);
    int shown = 0;
    for (int i = 0; i < n; ++i) {
        rig.setMaintenance(false);
        rig.setUpdate(false);
        if (!rig.auth->currentUser()) rig.auth->signIn("uid-1");
        rig.unlock(true);
        rig.mfa.ready(false);
        rig.container->read(pendingPhoneNumberProvider)->set(QStringLiteral("+33611223344"));
        rig.container->invalidate(mfaEnabledProvider);
        ASSERT_TRUE(rig.waitFor(GateScreen::MfaEnrollment))
            << "round " << i << ": the gate shows " << gateScreenName(rig.screen());
        waitUntil([&] { return ModalCard::current(&rig.window, "sessionExpiredDialog") != nullptr; },
                  std::chrono::milliseconds(moments.delayMs(200)));
        QPointer<ModalCard> dialog = ModalCard::current(&rig.window, "sessionExpiredDialog");
        shown += dialog != nullptr;
        const int how = moments.pick(4);
        const bool pressLate = moments.pick(2) == 0;
        leave(rig, how);
        if (pressLate) pump(moments.delayMs(5));
        // The dialog's button, pressed as the gate replaces (or has replaced) its screen.
        if (dialog) {
            if (auto* again = dialog->findChild<QPushButton*>(QStringLiteral("reauthenticateButton"))) {
                if (again->isVisible()) QTest::mouseClick(again, Qt::LeftButton);
            }
        }
        pump(moments.delayMs(10));
        // Signed in again for the next round, whatever the button did.
        waitUntil([&] { return !rig.container->read(authControllerProvider)->state().isLoading(); },
                  std::chrono::seconds(5));
    }
    EXPECT_GT(shown, n / 4) << "the dialog was open in too few rounds to tell";
}

} // namespace
} // namespace tw
