#pragma once

#include "core/timing/Clock.h"

#include <QWidget>

#include <memory>

namespace tw {

class MaintenanceRefresher;
class ProviderContainer;

// The blocking maintenance screen: no controls. While it is shown it asks for
// a fresh configuration every 300 s and whenever the application returns to
// the foreground; the gate leaves it once the flag reads false.
class MaintenanceScreen : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceScreen(ProviderContainer& container, std::shared_ptr<Clock> clock = Clock::system(),
                               QWidget* parent = nullptr);
    ~MaintenanceScreen() override;

    MaintenanceRefresher& refresher() const { return *refresher_; }

private:
    MaintenanceRefresher* refresher_;
};

} // namespace tw
