#pragma once

#include <QWidget>

#include <functional>

namespace tw {

// Shown instead of everything else on a compromised device; its only action
// ends the application.
class CompromisedDeviceScreen : public QWidget {
    Q_OBJECT
public:
    // `closeApp` ends the process; by default the event loop ends with exit
    // code 0, so that store writes already queued still reach the disk.
    explicit CompromisedDeviceScreen(std::function<void()> closeApp = {}, QWidget* parent = nullptr);

private:
    std::function<void()> closeApp_;
};

} // namespace tw
