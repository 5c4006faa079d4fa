#pragma once

#include "core/lifecycle/AppLifecycle.h"
#include "core/timing/Clock.h"
#include "main/gate/GateScreens.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tw {

class ContainerGateInputs;

// The root gate: the content of the navigator's bottom route for the whole
// run. It shows the one screen its choice names (see chooseGateScreen), made
// by its factory table, and makes the choice again whenever a value it has
// read changes. When the choice moves to another screen, every route above
// the bottom one is removed; a choice that comes back to the same screen
// after a wait removes nothing.
//
// It also relocks the session: a resume that follows a pause of at least
// 2 whole seconds, with a signed-in user whose second factor is known to be
// enrolled, sets the unlock flag to false.
class AuthChecker : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRelockAfter{2};

    AuthChecker(ProviderContainer& container, Navigator& navigator,
                GateScreenFactories screens = GateScreenFactories::defaults(),
                std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);
    ~AuthChecker() override;

    const GateChoice& choice() const { return choice_; }
    QWidget* currentScreen() const { return screen_; }
    bool isPaused() const { return paused_; }

    // Makes the choice again now rather than after the pending events.
    void reevaluateNow();

Q_SIGNALS:
    void screenChanged(GateScreen screen);

private:
    void scheduleReevaluation();
    void show(const GateChoice& next);
    QWidget* build(const GateChoice& choice);
    void onLifecycle(AppLifecycleState previous, AppLifecycleState current);
    void onResumed();

    ProviderContainer& container_;
    Navigator& navigator_;
    GateScreenFactories screens_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<ContainerGateInputs> inputs_;
    std::shared_ptr<AppLifecycle> lifecycle_;
    GateChoice choice_;
    // The last screen other than the waiting one: coming back to it is no change.
    std::optional<GateChoice> settled_;
    QPointer<QWidget> screen_;
    bool scheduled_ = false;
    bool paused_ = false;
    std::optional<Clock::TimePoint> pausedAt_;
};

} // namespace tw
