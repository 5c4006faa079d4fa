/*
 * Runs the real gate over a provider container whose inputs the test controls, with plain labels
 * in place of the screens. The overrides read the rig's switches when a provider is built, so a
 * test sets them, calls start(), lets queued events run and then looks at the chosen screen or the
 * label's text. The gate exists only after start(), so the methods that ask it for its screen come
 * later. A pending answer can still be settled after the gate has taken it.
 */
#pragma once

#include "core/firebase/auth/FirebaseAuth.h"
#include "core/lifecycle/AppLifecycle.h"
#include "core/remote_config/UpdateSignals.h"
#include "core/secrets/SecretStore.h"
#include "core/security/SecurityService.h"
#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "core/ui/Navigator.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/maintenance/MaintenanceMode.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/update/UpdateGate.h"
#include "main/gate/AuthChecker.h"
#include "support/FakeFirebaseAuth.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPromise>

#include <map>
#include <mutex>

namespace tw::test {

// A future-valued provider's answer, as the test decides it: ready, pending
// (resolved or failed later), or failed at once.
class FutureSwitch {
public:
    // The copy shares its state with the promise, so a provider that took it while pending sees
    // the later resolve() or fail().
    QFuture<bool> current() const { return future_; }
    // Replaces the answer for the next reader only; a future handed out earlier keeps its own
    // state.
    void ready(bool value) { future_ = QtFuture::makeReadyFuture(value); }
    // Each call makes a new promise. If the old one was unfinished, its destruction cancels the
    // future taken from it.
    void pending() {
        promise_ = std::make_shared<QPromise<bool>>();
        promise_->start();
        future_ = promise_->future();
    }
    // Needs a pending() before it, since that creates the promise. The result goes in before
    // finish(), because a finished promise takes no more results.
    void resolve(bool value) {
        promise_->addResult(value);
        promise_->finish();
    }
    void fail(const std::string& message) {
        auto error = std::make_exception_ptr(std::runtime_error(message));
        // With an unfinished promise the error reaches those already waiting. After ready(), even
        // if an older promise remains, future_ is finished and the failure becomes a new answer
        // below.
        if (promise_ && !future_.isFinished()) {
            promise_->setException(error);
            promise_->finish();
            return;
        }
        // A local promise is enough: it is finished before it goes out of scope, and the future
        // keeps the shared state alive.
        QPromise<bool> p;
        p.start();
        p.setException(error);
        p.finish();
        future_ = p.future();
    }

private:
    std::shared_ptr<QPromise<bool>> promise_;
    // False lets the gate pass for compromised and update; the rig's constructor sets mfa and
    // phrase to true.
    QFuture<bool> future_ = QtFuture::makeReadyFuture(false);
};

class ManualSignals final : public UpdateSignals {
public:
    void fire() { emitSignal(); }
};

// Something the fake second-factor provider watches: invalidating it is a
// change of dependency, not a refresh of the provider itself.
inline const Provider<int> mfaDependencyProvider{"mfaDependencyProvider", [](Ref&) { return 0; }};

// The gate over a container whose gate providers are fakes the test drives.
struct GateRig {
    std::shared_ptr<FakeFirebaseAuth> auth = std::make_shared<FakeFirebaseAuth>();
    // The container holds this object's address. Being declared earlier, it is destroyed after the
    // container.
    InMemorySecretStore keys;
    FutureSwitch compromised;
    FutureSwitch update;
    FutureSwitch mfa;
    FutureSwitch phrase;
    // Read through a callback, so a change counts from the next time the stream asks.
    bool maintenance = false;
    // Not owned: the stream receives the object. Null until the maintenance provider is built, and
    // replaced if it is built again.
    ManualSignals* maintenanceSignals = nullptr;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Names in the order the factories ran, so a screen built twice is listed twice.
    std::vector<std::string> built;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Navigator> navigator;
    AuthChecker* gate = nullptr;

    GateRig() {
        mfa.ready(true);
        phrase.ready(true);
        std::vector<ProviderOverride> overrides;
        // The overrides capture this, so the rig must stay where it was constructed. Each rebuild
        // of a provider asks its switch again.
        overrides.push_back(overrideWith(isDeviceCompromisedProvider, [this](Ref&) { return compromised.current(); }));
        overrides.push_back(overrideWith(updateRequiredProvider, [this](Ref&) { return update.current(); }));
        overrides.push_back(overrideWith(maintenanceModeProvider, [this](Ref&) {
            auto signals = std::make_unique<ManualSignals>();
            // The raw pointer is taken before the move below empties the unique_ptr.
            maintenanceSignals = signals.get();
            return std::make_shared<MaintenanceModeNotifier>(
                maintenanceModeStream([this] { return maintenance; }, std::move(signals)));
        }));
        overrides.push_back(overrideWithValue<std::shared_ptr<firebase::FirebaseAuth>>(firebaseAuthProvider, auth));
        overrides.push_back(overrideWithValue<SecretStore*>(credentialStoreProvider, &keys));
        overrides.push_back(overrideWith(mfaEnabledProvider, [this](Ref& ref) {
            // The watch ties this provider to the dependency, so invalidating that one rebuilds
            // this one.
            ref.watch(mfaDependencyProvider);
            return mfa.current();
        }));
        overrides.push_back(overrideWith(sovereignIdentityStateProvider, [this](Ref&) { return phrase.current(); }));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        navigator = std::make_unique<Navigator>();
    }

    ~GateRig() {
        // The gate was constructed on the container, so the navigator that carries its route goes
        // first.
        navigator.reset();
        container.reset();
    }

    GateScreenFactories factories() {
        GateScreenFactories f;
        // The inner lambda copies this and s, because the factories outlive this local helper.
        auto named = [this](GateScreen s) {
            return [this, s](GateContext&) -> QWidget* { return label(gateScreenName(s)); };
        };
        f.waiting = named(GateScreen::Waiting);
        f.message = [this](GateContext&, const QString& text) { return label("message", text); };
        f.compromisedDevice = named(GateScreen::CompromisedDevice);
        f.maintenance = named(GateScreen::Maintenance);
        f.forceUpdate = named(GateScreen::ForceUpdate);
        f.login = named(GateScreen::Login);
        // A dash stands for no number, so a test can tell it from an empty one.
        f.mfaEnrollment = [this](GateContext&, std::optional<QString> phone) {
            return label(gateScreenName(GateScreen::MfaEnrollment), phone.value_or(QStringLiteral("-")));
        };
        f.biometricUnlock = named(GateScreen::BiometricUnlock);
        f.sovereignSetup = named(GateScreen::SovereignSetup);
        // Keeps the callback so that the test decides when onboarding ends; it is empty until this
        // screen is built.
        f.onboarding = [this](GateContext&, std::function<void()> done) {
            onboardingDone = std::move(done);
            return label(gateScreenName(GateScreen::Onboarding));
        };
        f.home = named(GateScreen::Home);
        return f;
    }

    // Starts the gate as the bottom route, as the application does.
    void start() {
        gate = new AuthChecker(*container, *navigator, factories(), clock);
        navigator->push(createDesktopRoute(gate));
        settle();
    }

    // Lets queued events (auth events, continuations, the gate's re-choice) run.
    static void settle() {
        // One handled event may post another, hence several rounds. Deferred deletes are sent
        // explicitly because processEvents() does not run them outside a running event loop.
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Lets background reads (the key store) finish until the gate shows a screen other than the wait.
    void settleShown() {
        // Running the queue first keeps the wait from ending on a screen that is about to be
        // replaced.
        settle();
        test::waitUntil([this] { return screen() != GateScreen::Waiting; }, std::chrono::seconds(5));
        settle();
    }

    GateScreen screen() const { return gate->choice().screen; }
    // The cast holds because every factory of the rig returns a label.
    QString shownText() const { return static_cast<QLabel*>(gate->currentScreen())->text(); }
    AppLifecycle& lifecycle() { return *container->read(appLifecycleProvider); }
    bool unlocked() { return container->read(isAppUnlockedProvider)->state(); }
    void unlock() { container->read(isAppUnlockedProvider)->set(true); }

    // Signed in, enrolled, unlocked, with a phrase and the onboarding done.
    void reachHome() {
        // The flag and the sign-in come before start(), so the gate finds them at its first
        // choice.
        keys.write("has_completed_onboarding", "true");
        auth->signIn("uid-1");
        start();
        unlock();
        settleShown();
    }

    std::function<void()> onboardingDone;

private:
    // The label has no parent here; it belongs to whoever called the factory.
    QWidget* label(const char* name, const QString& text = {}) {
        built.emplace_back(name);
        auto* l = new QLabel(text);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    }
};

} // namespace tw::test
