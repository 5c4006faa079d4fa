#pragma once

#include "core/state/ProviderContainer.h"
#include "main/gate/GateScreens.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace tw {

class AuthChecker;
class Navigator;

// The root of the visible tree: the provider container with the start-up's
// root overrides, the design-size scaling that follows the window, and the
// one navigator whose bottom route holds the root gate for the whole run.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(std::vector<ProviderOverride> overrides,
                   GateScreenFactories screens = GateScreenFactories::defaults(), QWidget* parent = nullptr);
    ~MyApp() override;

    ProviderContainer& container() const { return *container_; }
    Navigator& navigator() const { return *navigator_; }
    AuthChecker& gate() const { return *gate_; }

    // Follows the desktop's events for `mainWindow` (minimised, focus, session
    // lock) as the application's lifecycle.
    void followDesktopLifecycle(QWidget* mainWindow);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ProviderContainer* container_;
    Navigator* navigator_;
    AuthChecker* gate_;
};

} // namespace tw
