/*
 * Keeps one screen on show that matches the application's current state. ContainerGateInputs turns
 * container providers into the values that chooseGateScreen tests, and calls back when a watched
 * one changes. AuthChecker gathers those calls into one deferred evaluation, then swaps its child
 * widget if the choice names another screen. Lifecycle events take a second path: a long enough
 * pause clears the unlock flag, and that change returns through the watched providers like any
 * other. The inputs must exist before the first evaluation, which the constructor runs itself.
 */
#include "main/gate/AuthChecker.h"

#include "core/firebase/auth/FirebaseAuth.h"
#include "core/i18n/Translator.h"
#include "core/log/DiagnosticLogger.h"
#include "core/log/UncaughtErrors.h"
#include "core/security/SecurityService.h"
#include "core/ui/Navigator.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/maintenance/MaintenanceMode.h"
#include "features/onboarding/OnboardingCompleted.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/update/UpdateGate.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tw {

// The gate's values, read from the container. Each provider is watched from
// the first time the choice reaches its test; a provider that cannot be read
// counts as failed.
class ContainerGateInputs final : public QObject, public GateInputs {
public:
    ContainerGateInputs(ProviderContainer& container, std::function<void()> changed)
        : container_(container), changed_(std::move(changed)) {}

    AsyncValue<bool> deviceCompromised() override { return futureValue(compromised_, isDeviceCompromisedProvider); }

    AsyncValue<bool> maintenance() override {
        auto* notifier = notifierFrom(maintenance_, maintenanceModeProvider, &MaintenanceModeNotifier::changed);
        // A failed provider and a value not yet known both read as loading, which the gate's
        // maintenance test counts as "no".
        if (notifier == nullptr || !notifier->value()) return AsyncValue<bool>::loading();
        return AsyncValue<bool>::data(*notifier->value());
    }

    AsyncValue<bool> updateRequired() override { return futureValue(update_, updateRequiredProvider); }

    AsyncValue<std::optional<std::string>> signedInUser() override {
        auto* notifier = notifierFrom(auth_, authStateProvider, &Notifier::stateChanged);
        if (notifier == nullptr) return AsyncValue<std::optional<std::string>>::error(auth_.error);
        const AuthStateValue& state = notifier->state();
        if (state.loading) return AsyncValue<std::optional<std::string>>::loading();
        // Signed out is data holding an empty optional, so the gate can tell it from loading and
        // show the login screen.
        return AsyncValue<std::optional<std::string>>::data(state.user ? std::optional(state.user->uid)
                                                                       : std::nullopt);
    }

    AsyncValue<bool> mfaEnabled() override { return futureValue(mfa_, mfaEnabledProvider); }

    bool sessionUnlocked() override {
        auto* flag = notifierFrom(unlocked_, isAppUnlockedProvider, &Notifier::stateChanged);
        // An unreadable flag counts as locked, so a failure here leads to the unlock screen and
        // not past it.
        return flag != nullptr && flag->state();
    }

    std::optional<QString> pendingPhoneNumber() override {
        auto* phone = notifierFrom(phone_, pendingPhoneNumberProvider, &Notifier::stateChanged);
        return phone != nullptr ? phone->state() : std::nullopt;
    }

    AsyncValue<bool> recoveryPhrasePresent() override { return futureValue(phrase_, sovereignIdentityStateProvider); }

    AsyncValue<bool> onboardingCompleted() override {
        auto* notifier = notifierFrom(onboarding_, onboardingCompletedProvider, &Notifier::stateChanged);
        // The notifier's state is already an AsyncValue and passes through unchanged; only a
        // failed watch needs an error made for it.
        return notifier != nullptr ? notifier->state() : AsyncValue<bool>::error(onboarding_.error);
    }

    // The relock's reading: the current states, nothing awaited or built.
    bool signedInWithEnrolledSecondFactor() const {
        // The slots stay empty until the gate's tests have reached them. An empty one gives false
        // here, so this reading starts no provider.
        if (!auth_.notifier || !auth_.notifier->state().user) return false;
        if (!mfa_) return false;
        const AsyncValue<bool>& mfa = mfa_->state();
        // Loading, failed and empty all count as not enrolled: only a known true lets the relock
        // happen.
        return !mfa.isLoading() && !mfa.hasError() && mfa.value().value_or(false);
    }

private:
    // The notifier is null both before the first read and after a failed one; `tried` tells the
    // two apart.
    template <typename N>
    struct Watched {
        std::shared_ptr<N> notifier;
        bool tried = false;
        std::exception_ptr error;
    };

    AsyncValue<bool> futureValue(std::unique_ptr<FutureProviderValue<bool>>& slot,
                                 const Provider<QFuture<bool>>& provider) {
        if (!slot) {
            // When construction throws, the slot stays null, so the next evaluation tries again.
            // This differs from notifierFrom, which tries once.
            try {
                slot = std::make_unique<FutureProviderValue<bool>>(container_, provider);
            } catch (...) {
                return AsyncValue<bool>::error(std::current_exception());
            }
            // Made only when the slot is filled, so repeated reads add no second connection and
            // one change gives one callback.
            QObject::connect(slot.get(), &Notifier::stateChanged, this, [this] { changed_(); });
        }
        return slot->state();
    }

    // The provider's notifier, watched from the first read; a provider that
    // hands a new notifier later is followed too.
    template <typename N, typename Signal>
    N* notifierFrom(Watched<N>& slot, const Provider<std::shared_ptr<N>>& provider, Signal signal) {
        if (!slot.tried) {
            // Set before the watch, so a provider that throws is not watched again on later reads.
            slot.tried = true;
            try {
                // The callback holds a reference to the slot. That works because the slots are
                // members of this object, which is also passed as the watch's context.
                auto first = container_.watch<std::shared_ptr<N>>(
                    provider, this, [this, &slot, signal](const std::shared_ptr<N>& next) {
                        follow(slot, next, signal);
                        changed_();
                    });
                follow(slot, first, signal);
            } catch (...) {
                // Kept so that signedInUser and onboardingCompleted can report the same failure on
                // each later read; the other readers fall back to a default.
                slot.error = std::current_exception();
            }
        }
        return slot.notifier.get();
    }

    template <typename N, typename Signal>
    void follow(Watched<N>& slot, const std::shared_ptr<N>& next, Signal signal) {
        // The old notifier is disconnected before the assignment, which may release its last
        // reference. If it lives on elsewhere, its changes no longer reach the gate.
        if (slot.notifier) QObject::disconnect(slot.notifier.get(), nullptr, this, nullptr);
        slot.notifier = next;
        if (next) QObject::connect(next.get(), signal, this, [this] { changed_(); });
    }

    ProviderContainer& container_;
    std::function<void()> changed_;
    std::unique_ptr<FutureProviderValue<bool>> compromised_;
    std::unique_ptr<FutureProviderValue<bool>> update_;
    std::unique_ptr<FutureProviderValue<bool>> mfa_;
    std::unique_ptr<FutureProviderValue<bool>> phrase_;
    Watched<MaintenanceModeNotifier> maintenance_;
    Watched<AuthStateNotifier> auth_;
    Watched<UnlockFlag> unlocked_;
    Watched<PendingPhoneNotifier> phone_;
    Watched<OnboardingCompletedNotifier> onboarding_;
};

// The first choice is made and its screen installed before the constructor returns. No one can be
// connected to screenChanged by then, so a caller learns the first screen from choice() or
// currentScreen().
AuthChecker::AuthChecker(ProviderContainer& container, Navigator& navigator, GateScreenFactories screens,
                         std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), container_(container), navigator_(navigator), screens_(std::move(screens)),
      clock_(std::move(clock)) {
    setObjectName(QStringLiteral("AuthChecker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback only schedules, so a value that changes while the tests are running cannot
    // start a second choice inside the first.
    inputs_ = std::make_unique<ContainerGateInputs>(container_, [this] { scheduleReevaluation(); });

    lifecycle_ = container_.read(appLifecycleProvider);
    connect(lifecycle_.get(), &AppLifecycle::stateChanged, this, &AuthChecker::onLifecycle);
    DiagnosticLogger::log("[AUTH_CHECKER] Observateur de cycle de vie enregistré.");

    reevaluateNow();
}

AuthChecker::~AuthChecker() {
    if (lifecycle_) disconnect(lifecycle_.get(), nullptr, this, nullptr);
    DiagnosticLogger::log("[AUTH_CHECKER] Observateur de cycle de vie retiré.");
}

void AuthChecker::scheduleReevaluation() {
    // Several values often change in one step (a sign-in, an enrolment):
    // the choice is made once they all have.
    if (scheduled_) return;
    scheduled_ = true;
    // Runs on a later turn of the event loop. With `this` as context, the call is dropped if the
    // gate is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // A direct reevaluateNow may have run in the meantime and cleared the flag; the timer then
        // has nothing left to do.
        if (scheduled_) reevaluateNow();
    });
}

void AuthChecker::reevaluateNow() {
    // Cleared before the choice is made, so a change reported during the tests can schedule
    // another evaluation instead of being lost.
    scheduled_ = false;
    show(chooseGateScreen(*inputs_));
}

void AuthChecker::show(const GateChoice& next) {
    // screen_ is a QPointer: if the widget was deleted elsewhere it is null, and even an unchanged
    // choice builds a new one.
    if (screen_ && next.sameScreenAs(choice_) && (next.screen != GateScreen::Message || next == choice_)) {
        // The same screen with other details (a later pending phone number):
        // the screen keeps its state; only a message shows its new text.
        choice_ = next;
        return;
    }
    if (next.screen != GateScreen::Waiting) {
        // Another screen than the last one shown: what was stacked above the
        // gate belongs to the old choice.
        if (settled_ && !next.sameScreenAs(*settled_)) navigator_.popToBottom();
        settled_ = next;
    }
    choice_ = next;
    if (screen_) {
        layout()->removeWidget(screen_);
        screen_->hide();
        // Deletion waits for the event loop, since the change may have been started by a signal
        // from this very screen, whose code is still on the call stack.
        screen_->deleteLater();
    }
    try {
        screen_ = build(next);
    } catch (...) {
        // A screen that cannot be built must not end the run.
        const std::exception_ptr error = std::current_exception();
        reportUncaughtError(error);
        // The fallback goes through the message factory, so the layout still receives a screen
        // after a failed build.
        GateContext context{container_, navigator_};
        screen_ = screens_.message(context, translate(QStringLiteral("ui.main.error"),
                                                      {{QStringLiteral("e"), QString::fromStdString(asyncErrorText(error))}}));
    }
    layout()->addWidget(screen_);
    screen_->show();
    Q_EMIT screenChanged(next.screen);
}

QWidget* AuthChecker::build(const GateChoice& choice) {
    GateContext context{container_, navigator_};
    switch (choice.screen) {
    case GateScreen::Waiting:
        return screens_.waiting(context);
    case GateScreen::Message:
        return screens_.message(context, translate(choice.messageKey, {{QStringLiteral("e"), choice.errorText}}));
    case GateScreen::CompromisedDevice:
        return screens_.compromisedDevice(context);
    case GateScreen::Maintenance:
        return screens_.maintenance(context);
    case GateScreen::ForceUpdate:
        return screens_.forceUpdate(context);
    case GateScreen::Login:
        return screens_.login(context);
    case GateScreen::MfaEnrollment:
        // The phone number is used only when the screen is built; a later one updates choice_
        // without rebuilding the screen.
        return screens_.mfaEnrollment(context, choice.initialPhoneNumber);
    case GateScreen::BiometricUnlock:
        return screens_.biometricUnlock(context);
    case GateScreen::SovereignSetup:
        return screens_.sovereignSetup(context);
    case GateScreen::Onboarding: {
        // The completion callback can outlive the gate's container, so it holds a guarded pointer
        // and does nothing once the container is gone.
        QPointer<ProviderContainer> container(&container_);
        return screens_.onboarding(context, [container] {
            // Not awaited: the gate moves on when the provider's state does.
            if (container) logUncaught(container->read(onboardingCompletedProvider)->completeOnboarding());
        });
    }
    case GateScreen::Home:
        return screens_.home(context);
    }
    // Reached only with a value outside the enumeration.
    return screens_.waiting(context);
}

void AuthChecker::onLifecycle(AppLifecycleState previous, AppLifecycleState current) {
    DiagnosticLogger::log(std::string("[AUTH_CHECKER] Changement de cycle de vie : ") + lifecycleStateName(previous) +
                          " -> " + lifecycleStateName(current) + ".");
    if (current == AppLifecycleState::Paused) {
        paused_ = true;
        // Each pause event restarts the measurement, so the elapsed time counts from the latest
        // one.
        pausedAt_ = clock_->now();
        DiagnosticLogger::log("[AUTH_CHECKER] App mise en pause en arrière-plan.");
    } else if (current == AppLifecycleState::Resumed) {
        onResumed();
    }
}

void AuthChecker::onResumed() {
    if (!paused_) {
        DiagnosticLogger::log("[AUTH_CHECKER] Reprise sans passage par \"paused\" (probable overlay Face ID/Touch ID "
                              "ou permission). Pas de verrouillage.");
        return;
    }
    // The cast drops the fraction: 1.9 s gives 1 and stays unlocked, 2.0 s gives 2 and can relock.
    const auto elapsed =
        pausedAt_ ? std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - *pausedAt_).count() : 0;
    DiagnosticLogger::log("[AUTH_CHECKER] App ressuscitée de l'arrière-plan. Durée: " + std::to_string(elapsed) +
                          " secondes.");
    if (elapsed < kRelockAfter.count()) {
        DiagnosticLogger::log("[AUTH_CHECKER] Reprise rapide (< 2s). Pas de verrouillage requis.");
    } else if (inputs_->signedInWithEnrolledSecondFactor()) {
        DiagnosticLogger::log("[AUTH_CHECKER] Verrouillage de la session après pause prolongée en arrière-plan.");
        // Once the gate watches this flag, the change schedules a new evaluation, which stops at
        // the unlock screen if the earlier tests still pass.
        container_.read(isAppUnlockedProvider)->set(false);
    }
    // Both are cleared whatever was decided, so a later resume without a new pause takes the early
    // return above.
    paused_ = false;
    pausedAt_.reset();
}

} // namespace tw
